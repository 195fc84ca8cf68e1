/*
 * Checks reading and writing of scenario definitions as JSON. load_scenario_def accepts short
 * texts with optional keys left out, while to_json writes those keys too, so a text may grow on a
 * round trip but the definition must stay equal. The tests cover that round trip, refusals with
 * their messages, the defaults behind the short forms and the way the exponent is printed.
 */
#include <gtest/gtest.h>

#include <string>

#include "scenario/builtins.hpp"
#include "scenario/scenario_def.hpp"

namespace morvatel {
namespace {

constexpr std::string_view SHORT_VUZE = R"({
  "kind": "VuzeVore",
  "display_name": "Vuze Vore",
  "kit": [],
  "objective": { "Timed": { "ticks": 3600 } },
  "scoring": "Work",
  "arena_seed": 1337,
  "tuning": { "work_exponent": 1.2 },
  "lock_creative": true,
  "arena_mode": "Reuse"
})";

// Six keys absent from the short text, from world_type to arena, come out as null. The text is
// compared whole, so key order, the two-space indent and the empty kit kept on one line are part
// of the format.
TEST(ScenarioDefJson, ShortTextWritesEveryKeyInThePrettyForm) {
    auto d = load_scenario_def(SHORT_VUZE);
    ASSERT_TRUE(d) << d.error();
    auto text = d->to_json();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({
  "kind": "VuzeVore",
  "display_name": "Vuze Vore",
  "kit": [],
  "objective": {
    "Timed": {
      "ticks": 3600
    }
  },
  "scoring": "Work",
  "arena_seed": 1337,
  "tuning": {
    "work_exponent": 1.2
  },
  "lock_creative": true,
  "arena_mode": "Reuse",
  "world_type": null,
  "game_mode": null,
  "time_lock": null,
  "mobs_enabled": null,
  "trial_race": null,
  "arena": null
})");
}

TEST(ScenarioDefJson, EveryBuiltinReadsBackEqual) {
    std::vector<ScenarioDef> defs;
    for (const auto& row : challenge_listing()) defs.push_back(*named_builtin_def(row.key));
    for (auto name : {"test", "gallery", "vuze-vore", "zedaru-rush"}) defs.push_back(*named_builtin_def(name));
    for (const auto& d : defs) {
        auto text = d.to_json();
        ASSERT_TRUE(text) << d.display_name;
        auto back = load_scenario_def(*text);
        ASSERT_TRUE(back) << back.error();
        // A field that to_json drops or the loader ignores shows up here as soon as a built-in
        // sets it away from its default.
        EXPECT_EQ(*back, d) << d.display_name;
    }
}

// Depth counts the Sequence objects: 1 is a single empty one and each pass wraps another around
// it, so depth 3 runs the loop twice.
std::string nested_sequence(int depth) {
    std::string s = R"({"Sequence": {"steps": []}})";
    for (int i = 1; i < depth; ++i) s = R"({"Sequence": {"steps": [)" + s + "]}}";
    return std::string(R"({"kind": "Test", "display_name": "n", "objective": )") + s + "}";
}

TEST(ScenarioDefJson, RefusesBadTextsNamingWhere) {
    const std::string base_head = R"({"kind": "Challenge", "display_name": "x", )";
    // BreakBlock carries fields, so it is refused as a bare string, unlike FreeRoam. 256 is one
    // more than an 8-bit count can hold. expect is only a fragment of the message; the loop checks
    // the prefix and the position separately.
    struct Case {
        const char* what;
        std::string text;
        const char* expect;
    } cases[] = {
        {"repeated name", R"({"kind": "Test", "display_name": "a", "display_name": "b", "objective": "FreeRoam"})",
         "duplicate field `display_name`"},
        {"no objective", R"({"kind": "Test", "display_name": "a"})", "missing field `objective`"},
        {"field variant as a string", base_head + R"("objective": {"Action": {"event": "BreakBlock", "count": 1}}})",
         "BreakBlock"},
        {"material missing", base_head + R"("objective": {"Action": {"event": {"GainMaterial": {}}, "count": 1}}})",
         "missing field `material`"},
        {"kit count 256", base_head + R"("objective": "FreeRoam", "kit": [{"name": "stone", "count": 256}]})",
         "out of range"},
        {"unknown variant", base_head + R"("objective": {"Timed": {"ticks": 5}}, "scoring": "Sprint"})", "Sprint"},
        {"trailing text", R"({"kind": "Test", "display_name": "a", "objective": "FreeRoam"} x)", "trailing"},
    };
    for (const auto& c : cases) {
        auto r = load_scenario_def(c.text);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with("invalid ScenarioDef JSON: ")) << r.error();
        EXPECT_NE(r.error().find(c.expect), std::string::npos) << c.what << ": " << r.error();
        EXPECT_NE(r.error().find(" line "), std::string::npos) << c.what << ": " << r.error();
        EXPECT_NE(r.error().find(" column "), std::string::npos) << c.what << ": " << r.error();
    }
    // The depth message is compared whole and, unlike those in the table, names no line or column.
    // Eight levels load and nine do not.
    auto deep = load_scenario_def(nested_sequence(9));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "invalid ScenarioDef JSON: objectives nested deeper than 8 levels");
    EXPECT_TRUE(load_scenario_def(nested_sequence(8)));
}

TEST(ScenarioDefJson, AcceptsTheShortForms) {
    // The closing brace is added here, so rest must not bring its own. A failure is recorded and a
    // default definition returned, because ASSERT_TRUE can't be used in a function that returns a
    // value.
    auto read = [](std::string rest) {
        auto d = load_scenario_def(R"({"kind": "Challenge", "display_name": "x", )" + rest + "}");
        EXPECT_TRUE(d) << rest << ": " << (d ? "" : d.error());
        return d ? *d : ScenarioDef{};
    };
    ScenarioDef bare = read(R"("objective": "FreeRoam")");
    EXPECT_TRUE(bare.kit.empty());
    EXPECT_EQ(bare.scoring, Scoring::None);
    EXPECT_FALSE(bare.arena_seed);
    EXPECT_EQ(bare.work_exponent, 1.0f);
    EXPECT_FALSE(bare.lock_creative);
    EXPECT_EQ(bare.arena_mode, ArenaMode::Reuse);
    EXPECT_FALSE(bare.world_type || bare.game_mode || bare.time_lock || bare.mobs_enabled || bare.trial_race ||
                 bare.arena);

    EXPECT_EQ(read(R"("objective": {"Action": {"event": {"CraftItem": null}, "count": 1}})").objective.event.kind,
              ChallengeEvent::Kind::CraftItem);
    // An event without a block, or with a null one, still matches a concrete block such as 1, so
    // leaving the filter out widens it.
    ChallengeEvent stone{.kind = ChallengeEvent::Kind::BreakBlock, .block = 1};
    for (auto body : {"{}", R"({"block": null})"}) {
        auto d = read(std::string(R"("objective": {"Action": {"event": {"BreakBlock": )") + body + R"(}, "count": 1}})");
        EXPECT_TRUE(d.objective.event.matches(stone)) << body;
    }
    auto commented = read(R"("comment": {"deep": [1]}, "objective": "FreeRoam", "kit": [{"name": "stone", "count": 2, "comment": "x"}])");
    EXPECT_EQ(commented.kit.size(), 1u);
    EXPECT_EQ(read(R"("objective": "FreeRoam", "tuning": {})").work_exponent, 1.0f);
    // An arena with an empty list is still present, unlike the absent arena of the bare definition
    // above, and its left-out mobs read as empty.
    auto empty_arena = read(R"("objective": "FreeRoam", "arena": {"blocks": []})");
    ASSERT_TRUE(empty_arena.arena);
    EXPECT_TRUE(empty_arena.arena->blocks.empty() && empty_arena.arena->mobs.empty());
    auto one_mob = read(R"("objective": "FreeRoam", "arena": {"mobs": [{"at": [1, 0, 1], "mob": "cow"}]})");
    EXPECT_EQ(one_mob.arena->mobs.at(0).count, 1);
}

TEST(ScenarioDefJson, ExponentWritesTheShortestF32) {
    // A float holds 1.2 as roughly 1.2000000477, so the writer must pick the fewest digits that
    // read back as the same float. Whole values keep their .0.
    for (auto [v, text] : std::vector<std::pair<float, const char*>>{{1.0f, "1.0"}, {1.2f, "1.2"}, {0.1f, "0.1"},
                                                                      {63.0f, "63.0"}, {-1e-7f, "-1e-07"}})
        EXPECT_EQ(shortest_f32(v), text);
    ScenarioDef d = test_scenario_def();
    // JSON has no infinity, so to_json returns an error instead of a text.
    d.work_exponent = std::numeric_limits<float>::infinity();
    auto r = d.to_json();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("serialise ScenarioDef: "));
}

}  // namespace
}  // namespace morvatel
