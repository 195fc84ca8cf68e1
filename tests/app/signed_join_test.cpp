// A dedicated server on loopback that takes only allowlisted, signed-in
// players: the lobby's sign-in with a test signer gets the player in as their
// own key over WebSocket; a guest, a stranger and a join signed for another
// server are refused.
#include <gtest/gtest.h>
#include "server/fixtures.hpp"
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/join_flow.hpp"
#include "app/join_signer.hpp"
#include "common/encoding.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "identity/varnet/native_signer.hpp"
#include "identity/varnet/native_signin.hpp"
#include "loopback_port.hpp"
#include "nostr/bech32.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"
#include "server/server_main.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace si = varnet::signin;

// A capture that survives network threads logging as the test ends.
struct Lines : test::LogCapture {
    explicit Lines(const char* module) : LogCapture(module, 512) {}
    bool has(const std::string& text) { return count_containing(text) > 0; }
    std::size_t count(const std::string& text) { return count_containing(text); }
    bool wait_for(const std::string& text, std::chrono::seconds limit) {
        return test::wait_until([&] { return has(text); }, limit);
    }
};

// Runs a join to its end; the failure text, or none when it was accepted.
std::optional<std::string> join(const std::string& url, std::optional<JoinSigner> signer) {
    auto job = JoinJob::start(url, std::move(signer));
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!job->poll() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    if (job->failure()) return *job->failure();
    if (!job->take_client()) return std::string("no result in time");
    return std::nullopt;
}

TEST(SignedJoin, AllowlistedServerAdmitsTheSignedInPlayerAndRefusesOthers) {
    const fs::path base = fs::temp_directory_path() / ("morvatel-signed-join-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "worlds" / ".identity");
    ::chmod((base / "worlds" / ".identity").c_str(), 0700);
    setenv("MORVATEL_WORLDS_DIR", (base / "worlds").c_str(), 1);
    set_process_settings(settings_from_environment());
    struct Cleanup {
        fs::path base;
        ~Cleanup() {
            si::reset();
            varnet::set_owner_pubkey(std::nullopt);
            unsetenv("MORVATEL_WORLDS_DIR");
            set_process_settings(settings_from_environment());
            fs::remove_all(base);
        }
    } cleanup{base};

    testing::LoopbackRelay relay;
    testing::TestSigner phone(relay.url());
    testing::TestSigner stranger(relay.url());

    // The player signs in from the lobby by QR.
    const fs::path profile = base / "profile";
    si::set_options({profile, 5s});
    si::reset();
    si::start_qr(relay.url());
    auto st = si::status();
    ASSERT_TRUE(std::holds_alternative<si::AwaitingScan>(st));
    ASSERT_TRUE(phone.accept_uri(std::get<si::AwaitingScan>(st).uri));
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !std::holds_alternative<si::SignedIn>(si::status()) && std::chrono::steady_clock::now() < end;) {
        si::poll();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(si::status(), si::SignInStatus(si::SignedIn{nostr::npub_encode(phone.user_pubkey())}));

    std::ofstream(base / "worlds" / ".identity" / "whitelist.txt") << nostr::npub_encode(phone.user_pubkey()) << "\n";
    Lines server_lines("morvatel_engine::server_main");
    Lines joins("morvatel_engine::hosted_server");
    const std::uint16_t port = test::free_loopback_port();
    auto done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "gate",
                                 "--seed", "5", "--require-signin", "1"});
    });
    struct StopOnExit {
        ~StopOnExit() { std::raise(SIGTERM); }
    } stop;
    ASSERT_TRUE(server_lines.wait_for("access     : sign-in required + allowlist (1 npub(s))", 60s));
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

    auto signer_of = [&](const fs::path& dir) -> JoinSigner {
        auto session = varnet::restore_signer(dir, 5s);
        EXPECT_TRUE(session && *session);
        return native_join_sign_driver(std::move(**session));
    };

    // Signed with the stored session: admitted as the player's own key.
    const std::string key_name = "Player " + hex_encode(std::span(phone.user_pubkey()).first(3));
    auto signed_in = join(url, signer_of(profile));
    EXPECT_FALSE(signed_in) << *signed_in;
    EXPECT_TRUE(joins.wait_for(": " + key_name + " (verified: true,", 5s));

    EXPECT_EQ(join(url, std::nullopt),
              "Failed to connect: This server requires sign-in (verified Varnet identity).");

    // Someone signed in, but not on the list.
    auto other = nostr::BunkerSession::pair(stranger.bunker_uri(), 5s);
    ASSERT_TRUE(other) << other.error().display();
    EXPECT_EQ(join(url, native_join_sign_driver(std::move(*other))),
              "Failed to connect: Your npub is not on this server's allowlist.");

    // The player's own signature, but for a server they did not dial.
    JoinSigner own = signer_of(profile);
    auto elsewhere = join(url, [own](const std::string& challenge, const std::string&) {
        return own(challenge, "ws://127.0.0.9:1");
    });
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere->find("origin"), std::string::npos) << *elsewhere;
    EXPECT_EQ(joins.count("Join accepted on slot"), 1u);

    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
}

}  // namespace
}  // namespace morvatel
