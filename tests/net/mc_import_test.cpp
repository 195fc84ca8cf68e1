/*
 * Runs the skin import against a local server that plays the three account services, and compares
 * each outcome with the one expected. A request by name goes through the name lookup, the session
 * profile and the picture; a request by id starts at the profile. The helpers build those answers
 * from the inside out: a textures document is put in base64, wrapped in a profile body and set as
 * a route. Most failure cases spoil one link of this chain and leave the earlier ones whole. Name
 * and address rules are also tested alone, with no server.
 */
#include "net/mc_import.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "net/support/account_standin.hpp"

namespace morvatel {
namespace {

using namespace mc_import;
using testing::AccountReply;
using testing::AccountStandIn;

// Thirty-two hex digits with both cases of letter, so an import that accepted one case, or changed
// it on the way, would fail the comparisons.
const std::string ID = "0123456789abcdef0123456789ABCDEF";
const std::string LOOKUP = "/users/profiles/minecraft/Kestrel_Builds";
const std::string SESSION = "/session/minecraft/profile/" + ID;
const std::string PICTURE = "/texture/abc";
// The eight signature bytes of a PNG followed by plain text. The import is expected to accept it,
// so it does not decode the picture.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "fixture";

TEST(McImportNames, UsernameRule) {
    // Spaces around a name are dropped first, then 1 to 16 letters, digits or underscores must
    // remain: the name ending in p has 16 and passes, the one ending in q has 17.
    const std::pair<const char*, bool> cases[] = {
        {"Kestrel_Builds", true}, {"  Kestrel  ", true}, {"a", true}, {"abcdefghijklmnop", true},
        {"", false}, {"   ", false}, {"abcdefghijklmnopq", false}, {"kes-trel", false}, {"Késtrel", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(validate_username(name), ok) << '"' << name << '"';
}

TEST(McImportNames, TextureHostCheck) {
    // The scheme may be http or https, and the host must match in full, ignoring case. A port or a
    // user name makes the host part differ, and a host name appearing in the path does not count.
    const std::pair<const char*, bool> cases[] = {
        {"http://textures.example/texture/1", true},
        {"https://TEXTURES.Example/texture/1", true},
        {"https://textures.example", true},
        {"https://textures.example:8443/texture/1", false},
        {"https://user@textures.example/texture/1", false},
        {"https://evil.example/textures.example/1", false},
        {"textures.example/texture/1", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(texture_url_is_mojang(url, "textures.example"), ok) << url;
}

std::string textures_value(const nlohmann::json& doc) {
    const std::string text = doc.dump();
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Takes the value as it stands, so a test can also pass text that is not base64. The braces make
// properties a list of one object.
std::string profile_body(const std::string& value) {
    return nlohmann::json{{"id", ID}, {"properties", {{{"name", "textures"}, {"value", value}}}}}.dump();
}

// Each test gets its own fixture object, and so its own server with its own routes and a request
// count starting at 0.
class McImportAgainstServices : public ::testing::Test {
protected:
    void SetUp() override {
        ca_ = std::filesystem::temp_directory_path() / ("morvatel-accounts-" + std::to_string(server_.port()) + ".pem");
        server_.write_certificate(ca_);
        // One server plays all three services, which works because their paths differ. The
        // certificate must be written first, since the import needs that file to accept the
        // server.
        services_ = {server_.host(), server_.host(), server_.host(), ca_.string()};
    }
    void TearDown() override { std::filesystem::remove(ca_); }

    std::string skin_url(const std::string& scheme = "https") const { return scheme + "://" + server_.host() + PICTURE; }
    // The metadata appears just for a slim skin, so the default also covers a document without it.
    nlohmann::json skin_doc(const std::string& profile_name, const std::string& url, bool slim = false) const {
        nlohmann::json skin{{"url", url}};
        if (slim) skin["metadata"] = {{"model", "slim"}};
        return {{"profileName", profile_name}, {"textures", {{"SKIN", skin}}}};
    }
    // A whole account whose session answer and picture answer can be swapped.
    std::map<std::string, AccountReply> account(AccountReply session, AccountReply picture = {200, PNG, "image/png"}) {
        // The lookup answer is fixed and good, which lets a case reach the session or picture step
        // before anything goes wrong.
        return {{LOOKUP, {200, R"({"id":")" + ID + R"(","name":"Kestrel_Builds"})"}},
                {SESSION, std::move(session)},
                {PICTURE, std::move(picture)}};
    }
    AccountReply session_with(const nlohmann::json& doc) { return {200, profile_body(textures_value(doc))}; }

    // Declared first and started with the fixture, because SetUp needs its port for the file name
    // and its host for the services.
    AccountStandIn server_;
    std::filesystem::path ca_;
    AccountServices services_;
};

TEST_F(McImportAgainstServices, FetchesByNameAndById) {
    server_.set_routes(account(session_with(skin_doc("Kestrel", skin_url(), true))));
    // The profile and the lookup give different names here, and the profile's must win. The id
    // comes back with its letters in their original case.
    EXPECT_EQ(run_mc_import(ByName{"Kestrel_Builds"}, services_), (McImportOutcome{Fetched{
        std::vector<std::uint8_t>(PNG.begin(), PNG.end()), ID, "Kestrel", true}}));

    // "Player" is no name: the lookup's name stands in, and a re-check has only "Player".
    server_.set_routes(account(session_with(skin_doc("Player", skin_url("HTTP")))));
    auto by_name = run_mc_import(ByName{" Kestrel_Builds "}, services_);
    // Stops the test here on a failed import, since std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<Fetched>(by_name));
    EXPECT_EQ(std::get<Fetched>(by_name).handle, "Kestrel_Builds");
    EXPECT_FALSE(std::get<Fetched>(by_name).slim);
    // The id is trimmed too, including the newline. No lookup takes place on this route, so there
    // is no better name to put in place of "Player".
    auto by_id = run_mc_import(ByUuid{" " + ID + "\n"}, services_);
    ASSERT_TRUE(std::holds_alternative<Fetched>(by_id));
    EXPECT_EQ(std::get<Fetched>(by_id).handle, "Player");
}

TEST_F(McImportAgainstServices, FailureTable) {
    using E = McImportError;
    const std::string host = server_.host();
    struct Case {
        const char* what;
        std::map<std::string, AccountReply> routes;
        E expected;
    };
    const nlohmann::json no_skin{{"profileName", "Kestrel"}, {"textures", nlohmann::json::object()}};
    const std::string big(2 * 1024 * 1024, 'x');
    // The expected error depends on where the chain breaks. A lookup without a usable id is
    // NotFound, as is a profile answered with 204, and 429 is RateLimited at either step. A
    // readable profile that names no skin is DefaultSkin, which is not a fault of the service.
    // Other bad profiles and each bad picture are Unreachable. The first case sets no routes, and
    // the server then answers 404.
    const Case cases[] = {
        {"lookup 404", {}, E::NotFound},
        {"lookup 429", {{LOOKUP, {429, ""}}}, E::RateLimited},
        {"lookup 500", {{LOOKUP, {500, ""}}}, E::Unreachable},
        {"lookup not json", {{LOOKUP, {200, "<html>"}}}, E::NotFound},
        {"lookup id escapes the path", {{LOOKUP, {200, R"({"id":"../x"})"}}}, E::NotFound},
        {"session 204", account({204, ""}), E::NotFound},
        {"session 429", account({429, ""}), E::RateLimited},
        {"session 500", account({500, ""}), E::Unreachable},
        {"session not json", account({200, "nope"}), E::Unreachable},
        {"properties not a list", account({200, R"({"properties":{"name":"textures"}})"}), E::DefaultSkin},
        {"no textures entry", account({200, R"({"properties":[{"name":"other","value":"e30="}]})"}), E::DefaultSkin},
        {"value not base64", account({200, profile_body("%%%")}), E::Unreachable},
        {"no skin url", account(session_with(no_skin)), E::DefaultSkin},
        {"other host", account(session_with(skin_doc("K", "https://elsewhere.example" + PICTURE))), E::Unreachable},
        {"ftp scheme", account(session_with(skin_doc("K", "ftp://" + host + PICTURE))), E::Unreachable},
        {"picture redirect", account(session_with(skin_doc("K", skin_url())), {302, "", "image/png", "/texture/b"}),
         E::Unreachable},
        {"picture as jpeg", account(session_with(skin_doc("K", skin_url())), {200, PNG, "image/jpeg"}), E::Unreachable},
        // Valid JSON but for its size: only the 64 KiB bound refuses it.
        {"profile over 64 KiB",
         account({200, std::string(70 * 1024, ' ') + profile_body(textures_value(skin_doc("K", skin_url())))}),
         E::Unreachable},
        {"picture 2 MB", account(session_with(skin_doc("K", skin_url())), {200, big, "image/png"}), E::Unreachable},
    };
    for (const Case& c : cases) {
        // Replaces the whole table, so no route is left over from the case before.
        server_.set_routes(c.routes);
        EXPECT_EQ(run_mc_import(ByName{"Kestrel_Builds"}, services_), (McImportOutcome{Failed{c.expected}})) << c.what;
    }
}

TEST_F(McImportAgainstServices, BadTextAsksNobody) {
    // The ids have 31 digits, 33 digits, and 32 digits with dashes, and none of these forms is
    // accepted.
    for (McImportRequest r : {McImportRequest{ByName{"kes-trel"}}, McImportRequest{ByName{""}},
                              McImportRequest{ByUuid{ID.substr(1)}}, McImportRequest{ByUuid{ID + "0"}},
                              McImportRequest{ByUuid{"01234567-89ab-cdef-0123-456789abcdef"}}})
        EXPECT_EQ(run_mc_import(r, services_), (McImportOutcome{Failed{McImportError::InvalidName}}));
    // The check comes before any connection, so bad text costs the services nothing. The count
    // covers the whole loop.
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(McImportAgainstServices, StalledServiceGivesUpAndWorkerAnswers) {
    // The last field makes the server hold its answer back. This also keeps the check for an empty
    // channel below from racing against a quick reply.
    server_.set_routes({{LOOKUP, {200, "", "", "", true}}});
    auto rx = spawn_mc_import(ByName{"Kestrel_Builds"}, services_);
    McImportOutcome got;
    // The caller never waits: the first look finds nothing yet.
    EXPECT_EQ(rx.try_recv(got), RecvStatus::Empty);
    // The 20 seconds are the test's own limit. The import has to give up sooner, and the worker
    // must then send that failure rather than end in silence.
    ASSERT_EQ(rx.recv_for(got, std::chrono::seconds(20)), RecvStatus::Message);
    EXPECT_EQ(got, (McImportOutcome{Failed{McImportError::Unreachable}}));
}

TEST(McImportServices, NobodyListeningIsUnreachable) {
    // Port 1 on this machine stands for a service that refuses the connection. No server or
    // certificate is needed, so this test does without the fixture.
    const AccountServices closed{"localhost:1", "localhost:1", "localhost:1", ""};
    EXPECT_EQ(run_mc_import(ByName{"Kestrel_Builds"}, closed), (McImportOutcome{Failed{McImportError::Unreachable}}));
}

}  // namespace
}  // namespace morvatel
