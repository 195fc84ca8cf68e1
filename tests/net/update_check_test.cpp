#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "net/support/update_standin.hpp"
#include "net/update_check.hpp"

namespace morvatel::update_check {
namespace {

using testing::UpdateReply;
using testing::UpdateStandIn;

// The expected states hold only while CURRENT_VERSION equals 0.2.18; raising it means moving the
// rows along with it.
TEST(UpdateCheck, ComparesPublishedVersions) {
    struct Case {
        const char* published;
        UpdateState want;
    };
    // Parts compare as numbers, not text: 0.2.9 is behind 0.2.18 because 9 < 18. A missing part
    // counts as zero, and a part must fit 32 bits, so 4294967295 is accepted and 4294967296 gives
    // Unknown. Available keeps the published text as it came, leading space included.
    const Case cases[] = {
        {"0.2.18", Current{}},         {"v0.2.18", Current{}},        {"vv0.2.18", Current{}},
        {"0.2.18.0", Current{}},       {"0.2.18 ", Current{}},        {"+0.2.+18", Current{}},
        {"0.2.19", Available{"0.2.19"}}, {"0.3", Available{"0.3"}},   {" 1.0", Available{" 1.0"}},
        {"0.2.9", Ahead{}},            {"0.1.99", Ahead{}},           {"0.2.18-beta", Unknown{}},
        {"1..2", Unknown{}},           {"1.2.3.4.5", Unknown{}},      {"", Unknown{}},
        {"v", Unknown{}},              {"V0.2.18", Unknown{}},        {"0.2.4294967296", Unknown{}},
        {"4294967295", Available{"4294967295"}},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_versions(CURRENT_VERSION, c.published), c.want) << c.published;
}

TEST(UpdateCheck, ReadsOnlyANonEmptyVersionString) {
    EXPECT_EQ(version_from_body(R"({"version":"0.2.19","notes":[1,2]})"), "0.2.19");
    // The whole body has to be one JSON object with a non-empty string under version; even a valid
    // object followed by more text is refused.
    for (const char* body : {R"({"version":1})", R"({"version":""})", "", "[\"0.2.19\"]", "0.2.19",
                             R"({"version":"0.2.19"} x)", R"({"name":"0.2.19"})"})
        EXPECT_EQ(version_from_body(body), std::nullopt) << body;
}

TEST(UpdateCheck, DebugLinesAndDownloadPage) {
    EXPECT_EQ(debug_text(Unknown{}), "Unknown");
    EXPECT_EQ(debug_text(Current{}), "Current");
    EXPECT_EQ(debug_text(Ahead{}), "Ahead");
    EXPECT_EQ(debug_text(Available{"0.2.19"}), "Available(\"0.2.19\")");
    EXPECT_EQ(download_page("https://example.test"), "https://example.test/download/");
    EXPECT_EQ(download_page("https://example.test/"), "https://example.test/download/");
}

// The stand-in's certificate is trusted the way a player's system trusts a
// real one: through OpenSSL's default paths, here named by SSL_CERT_FILE.
class UpdateFetch : public ::testing::Test {
protected:
    // The process id in the name keeps test programs running side by side from overwriting each
    // other's file. Calls within one program reuse the path, so the last server's certificate is
    // the one on disk.
    void trust(const UpdateStandIn& server) {
        cert = std::filesystem::temp_directory_path() / ("morvatel-update-" + std::to_string(::getpid()) + ".pem");
        server.write_certificate(cert);
        ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        // The path is empty in a test that never called trust(), and then there is no file to
        // remove.
        if (!cert.empty()) std::filesystem::remove(cert);
    }
    std::filesystem::path cert;
};

TEST_F(UpdateFetch, OutcomesOfTheServersAnswers) {
    struct Case {
        UpdateReply reply;
        const char* body;
        UpdateState want;
    };
    const Case cases[] = {
        {UpdateReply::Body, R"({"version":"0.2.19"})", Available{"0.2.19"}},
        {UpdateReply::Body, R"({"version":"0.2.18"})", Current{}},
        {UpdateReply::Body, R"({"version":1})", Unknown{}},
        {UpdateReply::Body, "", Unknown{}},
        {UpdateReply::Redirect, "", Unknown{}},
        {UpdateReply::NotFound, "", Unknown{}},
        {UpdateReply::NotJson, "", Unknown{}},
    };
    for (const Case& c : cases) {
        // A new server for each row makes its request count start again, so the check for one
        // request covers this row alone.
        UpdateStandIn server(c.reply, c.body);
        trust(server);
        Checker checker(server.origin(), std::nullopt);
        checker.start_once();
        ASSERT_TRUE(checker.wait(std::chrono::seconds(10)));
        EXPECT_EQ(checker.state(), c.want) << static_cast<int>(c.reply) << " " << c.body;
        EXPECT_EQ(server.requests(), 1) << "one request, no redirect followed";
    }
}

TEST_F(UpdateFetch, AStallingServerIsGivenUpWithinTheLimit) {
    UpdateStandIn server(UpdateReply::Stall);
    trust(server);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_latest_version(server.origin()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
}

TEST_F(UpdateFetch, AnUntrustedCertificateIsRefused) {
    UpdateStandIn server(UpdateReply::Body);
    // Without trust(), SSL_CERT_FILE is not pointed at this server's certificate.
    EXPECT_EQ(fetch_latest_version(server.origin()), std::nullopt);
}

TEST_F(UpdateFetch, SwitchedOffOrUnsetMakesNoRequestAndAStartRunsOnce) {
    UpdateStandIn server(UpdateReply::Body);
    trust(server);
    Checker off(server.origin(), "MORVATEL_NO_UPDATE_CHECK");
    off.start_once();
    Checker unset("", std::nullopt);
    unset.start_once();
    Checker twice(server.origin(), std::nullopt);
    twice.start_once();
    twice.start_once();
    ASSERT_TRUE(twice.wait(std::chrono::seconds(10)));
    EXPECT_EQ(off.state(), UpdateState{Unknown{}});
    EXPECT_EQ(unset.state(), UpdateState{Unknown{}});
    // The count covers the checkers together: off adds nothing, and twice adds one request for its
    // two starts.
    EXPECT_EQ(server.requests(), 1);
}

}  // namespace
}  // namespace morvatel::update_check
