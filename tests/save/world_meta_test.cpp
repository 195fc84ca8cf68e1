/*
 * Pins the JSON form of a world's metadata and its handling on disk. The parser tests split
 * documents into accepted and refused ones: unknown keys pass, while missing required keys,
 * duplicates and values of the wrong type or range do not. The file tests then show the looser
 * side: loading from a folder yields a usable record even if the file is absent or refused, and a
 * refused file is copied aside first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "save_fixture.hpp"

using namespace morvatel;

namespace {

// The four keys that have no default. The braces are left out so that doc() can append further
// members after them.
const char* REQUIRED = R"("display_name": "A", "description": "", "game_mode": "survival", "created_at": "2024-03-01T09:05:07Z")";

// Doubled braces are literal ones in fmt, so three in a row are one brace and the start or end of
// a placeholder. The extra text goes in unchecked, which lets a case repeat a key or break the
// syntax.
std::string doc(std::string_view extra) {
    return extra.empty() ? fmt::format("{{{}}}", REQUIRED) : fmt::format("{{{}, {}}}", REQUIRED, extra);
}

}  // namespace

TEST(WorldMetaJson, NewMetaWithFixedClockMatchesGolden) {
    // 2024-03-01T09:05:07Z
    auto m = WorldMeta::create_at("My World", 1709283907, 7);
    // Compared as exact text, so key order, the two-space indent and the absent final newline all
    // count. Unset values appear as null, except experience and saved_by_run, which are left out
    // altogether while unset.
    const char* golden = R"({
  "display_name": "My World",
  "description": "",
  "game_mode": "survival",
  "created_at": "2024-03-01T09:05:07Z",
  "icon": null,
  "pure_survival": true,
  "ever_creative": false,
  "cheats_used": false,
  "difficulty": "normal",
  "difficulty_history": [],
  "forked_from": null,
  "version": 0,
  "cloud_save": false,
  "rivoder_block_found": false,
  "commands_enabled": true,
  "explosives_enabled": true,
  "fire_spread_enabled": true,
  "has_seen_license_onboarding": false,
  "seed": 7,
  "total_work": 0,
  "total_ticks": 0,
  "rivoder_found_at_tick": null,
  "scenario_def": null,
  "is_workshop": false,
  "world_override": null,
  "world_type": "normal",
  "ground": "grass",
  "water_depth": 3,
  "time_lock": "cycle",
  "mobs_enabled": true,
  "keep_inventory": false,
  "owner_pubkey": null,
  "published_to": null,
  "tavrik_enabled": false
})";
    EXPECT_EQ(m.to_json(), golden);
}

TEST(WorldMetaJson, EveryFieldRoundTrips) {
    // The name needs escaping for its quotes and line break and carries a two-byte UTF-8 letter;
    // the seed is the largest 32-bit value.
    auto m = WorldMeta::create_at("Caf\xc3\xa9 \"quoted\"\n", 0, 0xffffffff);
    m.icon = "castle";
    m.mark_creative();
    m.log_difficulty_change("peaceful");
    m.log_difficulty_change("hard");
    m.forked_from = "old";
    m.version = 9;
    // One more than a signed 64-bit integer can hold, so the number has to be written and read as
    // unsigned.
    m.total_work = 1ull << 63;
    m.rivoder_found_at_tick = 5;
    m.scenario_def = R"({"name":"x"})";
    m.world_override = std::vector<std::uint8_t>{2, 0, 255};
    m.water_depth = 255;
    m.owner_pubkey = "abcd";
    m.published_to = PublishRecord{"npub1", "host:1", "w1", "h", 3, 1700000000};
    m.tavrik_enabled = true;
    m.experience = "Zedaru Rush";
    // A run with this many significant bits would lose its low digits if it passed through a
    // double.
    m.saved_by_run = SavedRun{0xfedcba9876543210ull, 1ull << 40};
    auto back = WorldMeta::from_json_str(m.to_json());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
}

TEST(WorldMetaJson, OnlyRequiredKeysTakeDefaults) {
    auto m = WorldMeta::from_json_str(doc(""));
    ASSERT_TRUE(m) << m.error();
    // A default-built record is the reference, so a default that differs between the struct and
    // the parser shows up here.
    WorldMeta expect;
    expect.display_name = "A";
    expect.created_at = "2024-03-01T09:05:07Z";
    EXPECT_EQ(*m, expect);
}

TEST(WorldMetaJson, AcceptedDocuments) {
    // Unknown keys are skipped at any depth and may even repeat. A publish record may lack its
    // version number. The array form gives the fields by position and needs at least the first
    // five, up to the icon.
    const std::string cases[] = {
        doc(R"("future": {"deep": [1, {"x": null}]}, "future": 2)"),
        doc(R"("Seed": "not ours")") + "\n",
        doc(R"("published_to": null)"),
        doc(R"("published_to": {"server_npub": "n", "server_addr": "a", "world_id": "w", "last_published_hash": "h", "last_published_unix": 1})"),
        R"(["A", "", "survival", "t", null])",
        R"(["A", "", "survival", "t", null, false, true])",
    };
    for (const auto& c : cases) EXPECT_TRUE(WorldMeta::from_json_str(c)) << c;
    // Keys match by exact case, so Seed is an unknown key and the seed keeps its default of 42.
    EXPECT_EQ(WorldMeta::from_json_str(doc(R"("Seed": 9)"))->seed, 42u);
    // Which server run saved it is a hint for players' games: one that does not read is none.
    for (const char* run : {R"(null)", R"("0123")", R"({"run": "00000000000000zz", "tick": 1})",
                            R"({"run": "0000000000000000", "tick": 1})", R"({"run": "00000000000000ab", "tick": -1})"}) {
        // The list covers a wrong type, digits that are not hex, a run of zero and a negative
        // tick. Each must leave the rest of the document readable.
        const auto m = WorldMeta::from_json_str(doc(std::string(R"("saved_by_run": )") + run));
        ASSERT_TRUE(m) << run;
        EXPECT_FALSE(m->saved_by_run) << run;
    }
    // The run is text of sixteen hex digits, so ...00ab reads as 0xab.
    EXPECT_EQ(WorldMeta::from_json_str(doc(R"("saved_by_run": {"run": "00000000000000ab", "tick": 7})"))->saved_by_run,
              (SavedRun{0xab, 7}));
}

TEST(WorldMetaJson, RefusedDocuments) {
    struct Case {
        std::string text;
        // Looked for as a substring of the message. An empty part matches any message, so such a
        // case checks only the refusal and the position.
        const char* error_part;
    };
    // A null still counts as a first occurrence, so a second icon is a duplicate. Integers are
    // strict: neither the text 42 nor 42.0 will do for a seed, and 256 is one past the top of
    // water_depth.
    const Case cases[] = {
        {"{}", "missing field `display_name`"},
        {R"({"display_name": "A", "game_mode": "s", "created_at": "t"})", "missing field `description`"},
        {doc(R"("seed": 1, "seed": 1)"), "duplicate field `seed`"},
        {doc(R"("icon": null, "icon": null)"), "duplicate field `icon`"},
        {doc(R"("seed": "42")"), "`seed`"},
        {doc(R"("seed": 42.0)"), "`seed`"},
        {doc(R"("water_depth": 256)"), "`water_depth`"},
        {doc(R"("water_depth": -1)"), "`water_depth`"},
        {doc(R"("difficulty": null)"), "`difficulty`"},
        {doc(R"("difficulty_history": null)"), "`difficulty_history`"},
        {doc(R"("difficulty_history": [{"level": "hard"}])"), "missing field `timestamp`"},
        {doc(R"("world_override": [1, 256])"), "`world_override`"},
        {doc(R"("published_to": {"server_npub": "n", "server_addr": "a", "last_published_hash": "h", "last_published_unix": 1})"),
         "missing field `world_id`"},
        {doc("") + " {}", "trailing"},
        {doc("") + " x", "trailing"},
        {doc(R"("seed": 1,)"), ""},
        {"", "empty"},
        {R"(["A", "", "survival", "t"])", "invalid length"},
        {"[" + std::string(R"("A", "", "survival", "t", null)") + std::string(30, ',').replace(0, 30, ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0") + ", 0, 0]",
         "invalid length"},
        {"\"just a string\"", "expected struct WorldMeta"},
    };
    for (const auto& c : cases) {
        auto m = WorldMeta::from_json_str(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_NE(m.error().find(c.error_part), std::string::npos) << m.error();
        // Each refusal must name a position, even one for a missing key or an empty document.
        EXPECT_NE(m.error().find(" at line "), std::string::npos) << m.error();
    }
}

TEST(WorldMetaJson, BytesMustBeUtf8) {
    std::string bad = doc(R"("icon": "x)") ;
    bad.insert(bad.find("\"x") + 1, "\xff");
    auto bytes = std::vector<std::uint8_t>(bad.begin(), bad.end());
    EXPECT_FALSE(WorldMeta::from_json_bytes(bytes));
    // Split in two because escapes such as \xc3 do not work inside a raw literal; the compiler
    // joins the pieces.
    std::string good = doc(R"("icon": "caf)" "\xc3\xa9\"");
    EXPECT_EQ(WorldMeta::from_json_bytes(std::vector<std::uint8_t>(good.begin(), good.end())),
              WorldMeta::from_json_str(good));
}

TEST(WorldMetaMutators, CreativeAndDifficulty) {
    WorldMeta m;
    m.mark_creative();
    // A second call must change nothing.
    m.mark_creative();
    EXPECT_EQ(m.game_mode, "creative");
    EXPECT_FALSE(m.pure_survival);
    EXPECT_TRUE(m.ever_creative);
    // Logged even though it is the level new worlds are created with.
    m.log_difficulty_change("normal");
    EXPECT_EQ(m.difficulty_history.size(), 1u);
}

using WorldMetaFile = WorldsDirTest;

TEST_F(WorldMetaFile, WriteThenLoad) {
    auto m = WorldMeta::create_at("Castle", 100, 5);
    ASSERT_TRUE(save::save_world_meta("castle", m));
    EXPECT_EQ(save::load_world_meta("castle"), m);
    // A finished save must leave no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(root / "castle" / "world_meta.json.tmp"));
}

TEST_F(WorldMetaFile, MissingFileFallsBack) {
    // The load returns a plain record, not an error: the folder name serves as the display name.
    auto m = save::load_world_meta("nothing_here");
    EXPECT_EQ(m.display_name, "nothing_here");
    EXPECT_EQ(m.seed, 42u);
    // The time is taken at the moment of the call, so only the length of a stamp like
    // 2024-03-01T09:05:07Z can be checked.
    EXPECT_EQ(m.created_at.size(), 20u);
}

TEST_F(WorldMetaFile, UnreadableFileIsKeptAsideAndWhatReadsIsKept) {
    std::filesystem::create_directories(root / "w");
    // Two faults at once: a depth of the wrong type and a repeated seed. The strict parser refuses
    // the text, and the recovery keeps the first seed, 991, not the later 5.
    std::string text = doc(R"("seed": 991, "water_depth": "deep", "seed": 5)");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(root / "w" / "world_meta.json") << text;
    auto m = save::load_world_meta("w");
    EXPECT_EQ(m.seed, 991u);            // the world keeps its terrain
    EXPECT_EQ(m.water_depth, 3);         // the bad value takes its default
    EXPECT_EQ(m.display_name, "A");
    std::ifstream kept(root / "w" / "world_meta.json.bad");
    std::string kept_text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept_text, text);
    EXPECT_NE(logged().find("world_meta.json.bad"), std::string::npos);
}
