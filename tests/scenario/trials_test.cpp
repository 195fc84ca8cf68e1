/*
 * Checks the race table, the lobby ids that group trials, the text of run times, and the scenario
 * definition built from a race. Ids are matched exactly, and the tables are checked against each
 * other so that a race key cannot lack its definition.
 */
#include <gtest/gtest.h>

#include "scenario/trials.hpp"

namespace morvatel::trials {
namespace {

TEST(RaceTable, LookupIsExact) {
    for (const char* id : {"Sprint", " sprint", "race:sprint", "sprint ", ""}) EXPECT_EQ(find_def(id), nullptr) << id;
    ASSERT_NE(find_def("cross-country"), nullptr);
    // Compares addresses: find_def() returns a pointer into the table itself, not to a copy.
    EXPECT_EQ(find_def("cross-country"), &race_defs()[1]);
    const std::uint32_t lengths[] = {60, 224, 990};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(race_defs()[i].shown_length(), lengths[i]) << race_defs()[i].id;
}

// An id is a prefix and a key, and both must fit: "sprint" is a race, so "ch:sprint" finds
// nothing. 255 stands for no group.
TEST(TrialKeys, GroupsByLobbyId) {
    struct Case {
        const char* id;
        std::uint8_t group;
    };
    const Case cases[] = {
        {"race:sprint", 0}, {"ch:roadrunner", 0}, {"ch:onboarding", 1}, {"ch:power", 2},  {"ch:champion", 3},
        {"ch:eat", 4},      {"ch:", 255},         {"race:", 255},       {"ch:sprint", 255}, {"race:eat", 255},
        {"", 255},          {"race:marathon", 0}, {"ch:eat ", 255},
    };
    for (const Case& c : cases) EXPECT_EQ(type_for_key(c.id), c.group) << c.id;
    std::size_t races = 0;
    for (const TrialKey& k : TRIAL_KEYS) {
        if (k.kind == TrialKind::Race) {
            ++races;
            EXPECT_NE(find_def(k.key), nullptr) << k.key;
        }
        // Going from key to lobby id and back must give the key's own group.
        EXPECT_EQ(type_for_key(k.lobby_id()), k.group) << k.key;
    }
    EXPECT_EQ(races, 3u);
}

// At 20 ticks a second, tenths are cut off, not rounded: 1199 ticks are 59.95 seconds and read
// 59.9s, where rounding would give 60.0s. Minutes appear from 1200 ticks and grow without turning
// into hours.
TEST(TrialTimes, TextOfARun) {
    struct Case {
        std::uint32_t ticks;
        const char* text;
    };
    const Case cases[] = {{0, "0.0s"},        {150, "7.5s"},      {412, "20.6s"},     {437, "21.8s"},
                          {1199, "59.9s"},    {1200, "1:00.0"},   {1234, "1:01.7"},   {1246, "1:02.3"},
                          {72000, "60:00.0"}, {UINT32_MAX, "3579139:24.7"}};
    for (const Case& c : cases) EXPECT_EQ(time_text(c.ticks), c.text) << c.ticks;

    RivalGhost rival{"Friend", 400, {}};
    // A tie does not beat the rival. One tick less does.
    EXPECT_EQ(rival_outcome_line(rival, 400), "Friend's ghost: 20.0s");
    EXPECT_EQ(rival_outcome_line(rival, 399), "You beat Friend's ghost!");
}

TEST(RaceScenario, MarathonDefinitionReadsBackEqual) {
    ScenarioDef d = race_scenario_def(*find_def("marathon"));
    EXPECT_EQ(d.kind, ScenarioKind::Test);
    EXPECT_EQ(d.display_name, "Marathon");
    EXPECT_TRUE(d.kit.empty());
    EXPECT_EQ(d.objective.kind, Objective::Kind::FreeRoam);
    EXPECT_EQ(d.scoring, Scoring::None);
    EXPECT_EQ(d.arena_seed, 1523473102u);
    EXPECT_EQ(d.work_exponent, 1.0f);
    EXPECT_FALSE(d.lock_creative);
    EXPECT_EQ(d.arena_mode, ArenaMode::Reuse);
    EXPECT_FALSE(d.world_type);
    EXPECT_EQ(d.game_mode, "survival");
    EXPECT_EQ(d.time_lock, "day");
    EXPECT_EQ(d.mobs_enabled, false);
    EXPECT_EQ(d.trial_race, "marathon");
    EXPECT_FALSE(d.arena);
    auto text = d.to_json();
    ASSERT_TRUE(text) << text.error();
    auto back = load_scenario_def(*text);
    ASSERT_TRUE(back) << back.error();
    // The checks above pin the values themselves. This one shows that none is lost on the way
    // through JSON.
    EXPECT_EQ(*back, d);
}

}  // namespace
}  // namespace morvatel::trials
