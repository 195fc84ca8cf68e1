/*
 * Checks the path from typed text to a connected client. The text is parsed into a WebSocket, QUIC
 * or server-key target, JoinJob hands that target to a connect function, and the caller polls
 * until the job ends with a client, a failure text or a cancel. Two tests pass in their own
 * connect function to control the outcome, while the QUIC test joins a hosted server that the test
 * thread itself has to keep ticking. The remaining tests pin the operator panel's text and the
 * refusal of commands on a joined server.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/join_flow.hpp"
#include "common/process_settings.hpp"
#include "loopback_port.hpp"
#include "server/hosted_server.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

const std::string NPUB = "npub1dy2x23gjql72pnfwg2m0h8q6whjsenruu2eth474dks4gp8eg32q049zsa";

TEST(JoinAddress, WhatEachTypedFormJoins) {
    struct Case {
        std::string typed;
        JoinTarget want;
    } cases[] = {
        {"ws://127.0.0.1:6767/ws", JoinByWebSocket{"ws://127.0.0.1:6767/ws", std::nullopt}},
        {"  wss://play.example/ws  ", JoinByWebSocket{"wss://play.example/ws", std::nullopt}},
        {"morvatel://127.0.0.1:6767#op=" + NPUB, JoinByWebSocket{"wss://127.0.0.1:6767/ws", NPUB}},
        {"morvatel://" + NPUB, JoinByServerKey{NPUB}},
        {"  10.0.0.5:7700  ", JoinByQuic{"10.0.0.5:7700", std::nullopt}},
        {"10.0.0.5:7700 #op= " + NPUB + " ", JoinByQuic{"10.0.0.5:7700", NPUB}},
        {"[::1]:7700", JoinByQuic{"[::1]:7700", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto got = parse_join_address(c.typed);
        ASSERT_TRUE(got) << c.typed << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.typed;
    }
}

// A bare address needs a numeric IP and a port that fits 16 bits, so a host name, a missing port,
// 99999 and "77a" all fail. The error quotes the input as typed.
TEST(JoinAddress, BadAddressesSayWhatWasTyped) {
    for (const std::string& typed : std::vector<std::string>{"nonsense", "example.com:7700", "10.0.0.5", "10.0.0.5:99999", "10.0.0.5:77a", ":7700",
                              "#op=" + NPUB}) {
        auto got = parse_join_address(typed);
        ASSERT_FALSE(got) << typed;
        EXPECT_EQ(got.error(), "Invalid address '" + typed + "': invalid socket address syntax");
    }
}

TEST(JoinJob, FailureLeavesTheTextForTheDialog) {
    auto bad = JoinJob::start("nonsense", std::nullopt);
    // Text that does not parse ends the job by the first poll, so no wait loop is needed here.
    EXPECT_TRUE(bad->poll());
    EXPECT_EQ(bad->failure(), "Failed to connect: Invalid address 'nonsense': invalid socket address syntax");
    EXPECT_FALSE(bad->take_client());

    auto refused = JoinJob::start("127.0.0.1:9", std::nullopt,
                                  [](const JoinTarget&) -> Result<std::unique_ptr<RemoteClient>> {
                                      return fail(std::string("connection refused"));
                                  });
    while (!refused->poll()) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(refused->failure(), "Failed to connect: connection refused");
}

TEST(JoinJob, SlowConnectHoldsUpNoFrameAndCancelEndsIt) {
    // The connect function holds its own shared_ptr to the flag, so the flag stays valid for as
    // long as that function exists, even past the end of the test body.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto job = JoinJob::start("10.0.0.5:7700", std::nullopt,
                              [release](const JoinTarget&) -> Result<std::unique_ptr<RemoteClient>> {
                                  while (!*release) std::this_thread::sleep_for(1ms);
                                  return fail(std::string("late"));
                              });
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 20; ++frame) EXPECT_FALSE(job->poll());
    // Twenty polls within 50 ms, an average of 2.5 ms each, show that poll does not wait for the
    // blocked connect.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(job->stage(), JoinStage::Connecting);
    EXPECT_EQ(job->title(), "Joining 10.0.0.5:7700…");
    job->cancel();
    // The connect function is still blocked here, as release is set only afterwards. Cancel must
    // therefore finish the job by itself, and it leaves no failure text.
    EXPECT_TRUE(job->poll());
    EXPECT_FALSE(job->failure());
    *release = true;
}

// A LAN host that takes guests, on loopback; the join is accepted only once
// the server has said so.
TEST(JoinJob, JoinsALanHostOverQuic) {
    // The process id keeps test processes that run at the same time out of each other's worlds.
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-join-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    // The variable must be set before the settings are read, and both must happen before the
    // server starts.
    set_process_settings(settings_from_environment());
    const auto port = test::free_loopback_port();
    auto hs = HostedServer::start(1, "lan", 5, 4, false, port, 1);
    ASSERT_TRUE(hs) << hs.error();
    (*hs)->endpoint.broadcaster.reset();
    (*hs)->admin.require_signin = false;

    auto job = JoinJob::start("127.0.0.1:" + std::to_string(port), std::nullopt);
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The server advances only when this loop ticks it, so waiting on poll alone would leave the
    // join unanswered. The deadline stops a stuck join from hanging the run.
    while (!job->poll() && std::chrono::steady_clock::now() < end) {
        (*hs)->tick();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_FALSE(job->failure()) << *job->failure();
    auto client = job->take_client();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(job->stage(), JoinStage::LoadingWorld);
    // The client goes first, then the server, and the directory is removed only once the server
    // that used it is gone.
    client.reset();
    hs->reset();
    unsetenv("MORVATEL_WORLDS_DIR");
    set_process_settings(settings_from_environment());
    std::filesystem::remove_all(dir);
}

TEST(OperatorConsole, LinesOfASnapshot) {
    ConsoleSnapshot snap;
    snap.server_name = "Hill";
    snap.players_cur = 2;
    snap.players_max = 8;
    snap.unique_today = 5;
    snap.peak_today = 3;
    snap.total_sessions = 9;
    snap.allowlist_count = 1;
    snap.require_signin = true;
    const std::vector<std::string> head = {"Hill  (2/8 players)",
                                           "",
                                           "Unique today: 5    Peak: 3    Sessions: 9",
                                           "Allowlist: 1    Blocklist: 0    Sign-in required: true",
                                           "Announcing: false    Privacy: —",
                                           "",
                                           "Connected:"};
    auto empty = operator_panel::panel_lines(operator_view(snap));
    auto want = head;
    want.push_back("  (nobody right now)");
    EXPECT_EQ(empty, want);

    snap.privacy_level = "sessions";
    // An entry with an empty name shows its key alone, a named one shows the key in brackets. The
    // header takes rows 0 to 6, so the roster starts at row 7.
    snap.roster = {{NPUB, "", 10}, {NPUB, "ada", 20}};
    auto rows = operator_panel::panel_lines(operator_view(snap));
    ASSERT_EQ(rows.size(), head.size() + 2);
    EXPECT_EQ(rows[4], "Announcing: false    Privacy: sessions");
    EXPECT_EQ(rows[7], "  " + NPUB);
    EXPECT_EQ(rows[8], "  ada (" + NPUB + ")");
}

// A refusal needs both flags to be true; with either one false the result is nullopt.
TEST(JoinedServer, CommandsThatChangeTheGameBelongToTheServer) {
    EXPECT_EQ(joined_server_refusal("time", true, true), "/time is not available on a server you joined");
    EXPECT_EQ(joined_server_refusal("help", false, true), std::nullopt);
    EXPECT_EQ(joined_server_refusal("time", true, false), std::nullopt);
}

}  // namespace
}  // namespace morvatel
