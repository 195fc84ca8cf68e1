/*
 * Tests the log of when signed-in players were connected, from capture to file and back. A join
 * adds an open session, a leave closes one, and the aggregates and pruning work on the resulting
 * list. Saving writes one JSON object per line, and loading keeps only the lines it can read. Each
 * test builds its own log, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.hpp"
#include "server/console_telemetry.hpp"

namespace morvatel {
namespace {

Session s(const char* npub, std::uint64_t from, std::optional<std::uint64_t> to) { return Session{npub, from, to}; }

TEST(SessionLog, FileRoundTripSkipsBadLines) {
    test::TempWorlds worlds;
    auto dir = worlds.dir() / ".identity";
    EXPECT_EQ(SessionLog::load(dir).sessions.size(), 0u);
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so load sees the whole text. A
    // carriage return, outer spaces, another key order and an unknown key are accepted; a line
    // with text for a time is dropped.
    std::ofstream(dir / "sessions.jsonl") << R"({"npub":"npub1a","connect_unix":10,"disconnect_unix":20})"
                                          << "\r\ngarbage\n\n"
                                          << R"(  {"connect_unix":30,"npub":"npub1b","extra":1}  )" << "\n"
                                          << R"({"npub":"npub1c","connect_unix":"x"})" << "\n";
    SessionLog log = SessionLog::load(dir);
    ASSERT_EQ(log.sessions.size(), 2u);
    EXPECT_EQ(log.sessions[0], s("npub1a", 10, 20));
    EXPECT_EQ(log.sessions[1], s("npub1b", 30, std::nullopt));
    ASSERT_TRUE(log.save(dir));
    std::ifstream in(dir / "sessions.jsonl");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{\"npub\":\"npub1a\",\"connect_unix\":10,\"disconnect_unix\":20}\n"
                    "{\"npub\":\"npub1b\",\"connect_unix\":30,\"disconnect_unix\":null}\n");
}

TEST(SessionLog, WhoPlayedWhenIsPrivate) {
    test::TempWorlds worlds;
    auto dir = worlds.dir() / ".identity";
    SessionLog log;
    log.sessions.push_back(s("npub1a", 10, 20));
    ASSERT_TRUE(log.save(dir));
    auto perms = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
    using P = std::filesystem::perms;
    // The mask leaves just the read, write and execute bits to compare.
    EXPECT_EQ(perms(dir / "sessions.jsonl") & P::all, P::owner_read | P::owner_write);
    EXPECT_EQ(perms(dir) & P::all, P::owner_all);
}

TEST(SessionLog, Aggregates) {
    struct Case {
        std::vector<Session> sessions;
        std::uint64_t now, since;
        SessionAggregates expect;
    };
    // In the second case b joined at 50, before since, so only a is unique today, yet b still
    // counts towards the peak of 2. Leaving and joining in the same second, 200, overlap; 200 and
    // 201 do not. A session starting after now adds nothing to the peak.
    const Case cases[] = {
        {{}, 1000, 0, {0, 0, 0}},
        {{s("a", 100, 200), s("a", 300, 400), s("a", 500, std::nullopt), s("b", 50, std::nullopt)},
         1000,
         90,
         {4, 1, 2}},
        {{s("a", 100, 200), s("b", 200, 300)}, 400, 100, {2, 2, 2}},
        {{s("a", 100, 200), s("b", 201, 300)}, 400, 100, {2, 2, 1}},
        {{s("a", 500, std::nullopt)}, 400, 100, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        SessionLog log{c.sessions};
        auto a = log.aggregates(c.now, c.since);
        EXPECT_EQ(a.total_sessions, c.expect.total_sessions);
        EXPECT_EQ(a.unique_today, c.expect.unique_today);
        EXPECT_EQ(a.peak_today, c.expect.peak_today);
    }
}

TEST(SessionLog, CaptureAndPrune) {
    SessionLog log;
    capture_connect(log, false, std::string("npub1a"), 10);
    capture_connect(log, true, std::nullopt, 10);
    EXPECT_TRUE(log.sessions.empty()) << "only recorded, signed-in joins count";
    capture_connect(log, true, std::string("npub1a"), 10);
    capture_connect(log, true, std::string("npub1a"), 20);
    // Both sessions are open here, and the later one is closed.
    capture_disconnect(log, std::string("npub1a"), 30);
    EXPECT_EQ(log.sessions[0].disconnect_unix, std::nullopt);
    EXPECT_EQ(log.sessions[1].disconnect_unix, 30u);
    // One day back from 86415 is 15, so the session from 10 goes although it is still open.
    log.prune(86400 + 15, 1);
    ASSERT_EQ(log.sessions.size(), 1u);
    EXPECT_EQ(log.sessions[0].connect_unix, 20u);
    log.forget_player("npub1a");
    EXPECT_TRUE(log.sessions.empty());
}

}  // namespace
}  // namespace morvatel
