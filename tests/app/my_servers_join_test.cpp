// Joins that the lobby's saved-server list remembers, against a dedicated
// server on loopback that is paired with the test signer and announces its
// card on the loopback relay: a join by the operator's key and a verified
// direct join are kept, a refused join is not, and a kept server is rejoined
// by its key where it was last joined.
#include <gtest/gtest.h>
#include "server/fixtures.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/join_flow.hpp"
#include "common/channel.hpp"
#include "common/process_settings.hpp"
#include "identity/server_identity/admin_subscribe.hpp"
#include "identity/server_identity/pairing.hpp"
#include "identity/varnet/auth_event.hpp"
#include "loopback_port.hpp"
#include "net/my_servers.hpp"
#include "net/server_resolve.hpp"
#include "nostr/bech32.hpp"
#include "nostr/support/loopback_relay.hpp"
#include "nostr/support/test_signer.hpp"
#include "server/console_telemetry.hpp"
#include "server/server_main.hpp"
#include "temp_worlds.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Env {
    std::vector<std::string> names;
    void set(const char* name, const std::string& value) {
        names.emplace_back(name);
        ::setenv(name, value.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    ~Env() {
        for (const auto& n : names) ::unsetenv(n.c_str());
        set_process_settings(settings_from_environment());
    }
};

// Signs the join with a key held right here.
JoinSigner signer_for(const nostr::Keys& keys) {
    return [keys](const std::string& challenge, const std::string& origin) {
        auto [tx, rx] = make_channel<Result<SignedJoin>>();
        auto ev = nostr::sign_event(varnet::auth_event_draft(challenge, origin, telemetry_now()), keys);
        tx.send(SignedJoin{varnet::auth_wire_from_event(ev), std::nullopt});
        return std::move(rx);
    };
}

// Runs a join to its end; the failure text, or none when it was accepted.
std::optional<std::string> join(const std::string& typed, const nostr::Keys& keys) {
    auto job = JoinJob::start(typed, signer_for(keys));
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!job->poll() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    if (job->failure()) return *job->failure();
    if (!job->take_client()) return std::string("no result in time");
    return std::nullopt;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint64_t now_unix() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST(MyServersJoins, KeptOnlyOnceTheServerAcceptsAKnownOperator) {
    test::TempWorlds worlds;
    server_identity::set_relay_waits({2000ms, 300ms, 700ms});
    struct Restore {
        fs::path old = fs::current_path();
        ~Restore() {
            fs::current_path(old);
            server_identity::set_relay_waits({});
        }
    } restore;
    // The saved list lives in the working directory.
    const fs::path here = worlds.dir() / "player";
    fs::create_directories(here);
    fs::current_path(here);

    testing::LoopbackRelay relay;
    testing::TestSigner operator_phone(relay.url());
    std::ostringstream pair_out;
    auto paired = server_identity::pairing::pair_server(
        server_main::id_dir(), relay.url(), {"Operator Hall", std::nullopt, 90, 10s}, pair_out,
        [&](const std::string& uri) { operator_phone.accept_uri(uri); });
    ASSERT_TRUE(paired) << paired.error();
    const std::string npub = *paired;

    const auto player = nostr::generate_keys(), stranger = nostr::generate_keys();
    std::ofstream(server_main::id_dir() / "whitelist.txt") << nostr::npub_encode(player.pubkey) << "\n";
    Env env;
    env.set("MORVATEL_ADMIN_RELAY", "off");
    env.set("MORVATEL_ANNOUNCE", "1");
    env.set("MORVATEL_PUBLIC_HOST", "127.0.0.1");
    env.set("MORVATEL_CARD_RELAYS", relay.url());
    env.set("MORVATEL_CARD_TLS", "no");
    env.set("MORVATEL_DEFAULT_RELAY", relay.url());
    test::LogCapture card_log("morvatel_engine::card_publish", 512);
    const std::uint16_t port = test::free_loopback_port();
    auto done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "kept"});
    });
    struct StopOnExit {
        ~StopOnExit() { std::raise(SIGTERM); }
    } stop;
    ASSERT_TRUE(test::wait_until(
        [&] { return card_log.count_containing("card publish: announced on " + relay.url()) >= 1; }, 60s));
    auto card = server_resolve::resolve_by_npub(npub, {relay.url()}, 2s);
    ASSERT_TRUE(card) << card.error();
    ASSERT_FALSE(card->name.empty());
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

    // By the operator's key: the card's name and endpoint, joined just now.
    ASSERT_EQ(join("morvatel://" + npub, player), std::nullopt);
    auto list = MyServers::load();
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].operator_npub, npub);
    EXPECT_EQ(list.entries[0].name, card->name);
    EXPECT_EQ(list.entries[0].last_endpoint, url);
    EXPECT_GE(list.entries[0].last_joined_unix + 60, now_unix());
    EXPECT_LE(list.entries[0].last_joined_unix, now_unix());

    // Again: the same entry, brought up to date.
    list.entries[0].last_endpoint = "ws://127.0.0.1:1/ws";
    list.entries[0].last_joined_unix = 1;
    list.entries[0].favourite = true;
    ASSERT_TRUE(list.try_save());
    ASSERT_EQ(join("morvatel://" + npub, player), std::nullopt);
    list = MyServers::load();
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].last_endpoint, url);
    EXPECT_GE(list.entries[0].last_joined_unix + 60, now_unix());
    EXPECT_TRUE(list.entries[0].favourite);

    // Refused by the allowlist: nothing changes, not even the time.
    list.entries[0].last_joined_unix = 1;
    ASSERT_TRUE(list.try_save());
    const std::string before = slurp(MY_SERVERS_FILE);
    EXPECT_EQ(join("morvatel://" + npub, stranger), "Failed to connect: Your npub is not on this server's allowlist.");
    EXPECT_EQ(slurp(MY_SERVERS_FILE), before);

    // Direct, with the operator pinned and proven: the dialled address, no name.
    fs::remove(MY_SERVERS_FILE);
    ASSERT_EQ(join(url + "#op=" + npub, player), std::nullopt);
    list = MyServers::load();
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].operator_npub, npub);
    EXPECT_EQ(list.entries[0].name, "");
    EXPECT_EQ(list.entries[0].last_endpoint, url);

    // Rejoined from My Servers, which joins by the operator's key, where no
    // relay holds the server's card: its saved address is tried first.
    testing::LoopbackRelay no_cards;
    env.set("MORVATEL_DEFAULT_RELAY", no_cards.url());
    ASSERT_EQ(join("morvatel://" + npub, player), std::nullopt);
    list = MyServers::load();
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].last_endpoint, url);

    std::raise(SIGTERM);
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
}

}  // namespace
}  // namespace morvatel
