/*
 * Takes the console snapshot from its inputs to JSON text and back: roster rows and settings go
 * into build_snapshot, to_json writes the result, and from_json must return an equal value.
 * Damaged variants of one good text must give an error naming the cause. Settings come from
 * console.json in a temporary worlds folder, or from defaults when nothing was written there.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.hpp"
#include "server/console_snapshot.hpp"

namespace morvatel {
namespace {

using namespace console_snapshot;

TEST(ConsoleSnapshot, RosterBuildAndJsonRoundTrip) {
    std::array<std::uint8_t, 32> key{};
    key.fill(9);
    // Four entries give two rows: the one with its first flag false and the one with its second
    // flag true are dropped. A guest without a key stays, with an empty npub.
    auto rows = roster_rows({{key, "Op", true, false}, {std::nullopt, "Guest", true, false},
                             {std::nullopt, "Handshaking", false, false}, {key, "Gone", true, true}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].npub.starts_with("npub1"));
    EXPECT_EQ(rows[1], (PlayerRow{"", "Guest", 0}));

    test::TempWorlds worlds;
    auto settings = ConsoleSettings::load(worlds.dir());
    auto snap = build_snapshot(settings, rows, SessionAggregates{12, 3, 2}, {4, true, 1}, {"npub1op", "npub1rt", 99});
    EXPECT_EQ(snap.server_name, "");
    EXPECT_EQ(snap.players_cur, 2);
    EXPECT_EQ(snap.players_max, 0);
    EXPECT_FALSE(snap.announce);
    EXPECT_EQ(snap.protocol, 58u);

    std::string json = to_json(snap);
    EXPECT_TRUE(json.starts_with(R"({"server_name":"","players_cur":2,"players_max":0,"roster":[{"npub":)")) << json;
    EXPECT_TRUE(json.ends_with(R"("delegation_expires_unix":99,"protocol":58})")) << json;
    auto back = from_json(json);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, snap);
}

TEST(ConsoleSnapshot, MalformedTextsAreRefused) {
    // The one roster row puts a connected_secs field in the text for the first case to cut out.
    std::string good = to_json(ConsoleSnapshot{.roster = {PlayerRow{"", "a", 0}}});
    // The piece must occur in the text: otherwise find returns npos and erase throws, so an
    // outdated case fails loudly.
    auto without = [&](const std::string& piece) {
        std::string s = good;
        s.erase(s.find(piece), piece.size());
        return s;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // Numbers are refused, not wrapped or converted: 65536 is one past the 16-bit maximum of
    // 65535.
    const Case cases[] = {
        {without(R"(,"connected_secs":0)"), "missing field `connected_secs`"},
        {without(R"(,"protocol":58)"), "missing field `protocol`"},
        {replaced(R"("players_cur":0)", R"("players_cur":65536)"), "players_cur"},
        {replaced(R"("peak_today":0)", R"("peak_today":-1)"), "peak_today"},
        {replaced(R"("unique_today":0)", R"("unique_today":1.5)"), "unique_today"},
        {replaced(R"("total_sessions":0)", R"("total_sessions":"0")"), "total_sessions"},
        {replaced(R"("announce":false)", R"("announce":false,"announce":true)"), "duplicate field `announce`"},
        {good + "x", "not JSON"},
    };
    for (const auto& c : cases) {
        auto r = from_json(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
    // Trailing whitespace and unknown fields are accepted, unlike the trailing "x" above.
    EXPECT_TRUE(from_json(good + " \n"));
    EXPECT_TRUE(from_json(replaced(R"("protocol":58)", R"("protocol":58,"extra":[1])")));
}

TEST(ConsoleSnapshot, SettingsFile) {
    test::TempWorlds worlds;
    // The unnamed stream closes at the end of this statement, so the text is on disk before load
    // reads it.
    std::ofstream(worlds.dir() / "console.json")
        << R"({"server_name":"Hall","max_players":12,"announce":true,"privacy_level":"sessions"})";
    auto s = ConsoleSettings::load(worlds.dir());
    EXPECT_EQ(s.server_name, "Hall");
    EXPECT_EQ(s.max_players, 12);
    EXPECT_TRUE(s.announce);
    EXPECT_EQ(s.privacy_level, "sessions");
}

}  // namespace
}  // namespace morvatel
