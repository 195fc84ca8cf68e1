/*
 * Checks the scenarios shipped as data: that they load, that the board and the embedded files name
 * the same keys, and that lookups by key and by display name agree. The first test reads the
 * loaded data directly; the later ones mostly fetch a definition with named_builtin_def and
 * inspect it. Totals such as 39 challenges and 450 arena blocks are exact, so adding or removing
 * content means updating them here.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "scenario/builtin_data.hpp"
#include "scenario/builtins.hpp"

namespace morvatel {
namespace {

// The content is data: every file reads and the board and the folder agree.
TEST(BuiltinScenarios, EveryDataFileLoads) {
    const auto& data = builtin_trial_data();
    // The message after << is built only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(data.errors.empty()) << data.errors.front();
    std::set<std::string> on_board;
    for (const auto& row : data.board) {
        EXPECT_TRUE(on_board.insert(row.key).second) << row.key << " is on the board twice";
        EXPECT_TRUE(row.def) << row.key;
    }
    auto files = embedded_challenge_keys();
    // Set equality works both ways: a file without a board row fails, and so does a row without a
    // file.
    EXPECT_EQ(on_board, std::set<std::string>(files.begin(), files.end()));
    ASSERT_EQ(data.experiences.size(), 3u);
    EXPECT_EQ(data.experiences[0].kind, ScenarioKind::VuzeVore);
    EXPECT_EQ(data.experiences[1].kind, ScenarioKind::ZedaruRush);
    EXPECT_EQ(data.experiences[2].kind, ScenarioKind::Gallery);
}

TEST(BuiltinScenarios, ListingRunsFromOnboardingToDye) {
    const auto& rows = challenge_listing();
    ASSERT_EQ(rows.size(), 39u);
    EXPECT_EQ(rows.front().key, "onboarding");
    EXPECT_EQ(rows.front().display_name, "First Light \u2014 wake up, dig in, and make your very first camp");
    EXPECT_EQ(rows.back().key, "dye");
    for (const auto& r : rows) {
        auto d = named_builtin_def(r.key);
        ASSERT_TRUE(d) << r.key;
        EXPECT_EQ(d->kind, ScenarioKind::Challenge);
        // mobs_enabled is optional, and an empty optional does not equal false, so a challenge
        // that leaves it unset fails too.
        EXPECT_EQ(d->mobs_enabled, false) << r.key;
        EXPECT_FALSE(trial_task_labels(r.key).empty()) << r.key;
        // Every challenge's fixed lines fit its objective.
        EXPECT_EQ(trial_tasks_for_display(r.display_name)->tasks, trial_task_labels(r.key)) << r.key;
    }
}

TEST(BuiltinScenarios, ArenasStayNearTheOriginAndOffThePlayersCells) {
    std::size_t blocks = 0;
    for (const auto& r : challenge_listing()) {
        auto d = named_builtin_def(r.key);
        if (!d->arena) continue;
        std::set<std::array<std::int32_t, 3>> seen;
        for (const auto& b : d->arena->blocks) {
            ++blocks;
            EXPECT_TRUE(seen.insert(b.at).second) << r.key << " repeats a cell";
            // Keeps (0, 0, 0) and (0, 1, 0) free for the player; the cell below at y = -1 may
            // still hold a block.
            EXPECT_FALSE(b.at[0] == 0 && b.at[2] == 0 && (b.at[1] == 0 || b.at[1] == 1)) << r.key;
            for (auto c : b.at) EXPECT_LE(std::abs(c), 8) << r.key;
        }
    }
    EXPECT_EQ(blocks, 450u);
}

TEST(BuiltinScenarios, ThreeLayoutsAreExact) {
    auto kill = named_builtin_def("kill");
    ASSERT_TRUE(kill && kill->arena);
    ASSERT_EQ(kill->arena->mobs.size(), 1u);
    EXPECT_EQ(kill->arena->mobs[0], (ArenaMob{{5, 0, 0}, "brigand", 3}));
    // Keying by cell makes the comparison ignore block order. The expected layout has 10 cells in
    // the plane x = 2: the gate, five floor blocks for z from -2 to 2, and two posts of two blocks
    // at z = -2 and z = 2. The two smaller layouts below are compared as vectors, where order
    // counts.
    std::map<std::array<std::int32_t, 3>, std::string> cells;
    for (const auto& b : kill->arena->blocks) cells[b.at] = b.block;
    std::map<std::array<std::int32_t, 3>, std::string> want = {{{2, 0, 0}, "gate"}};
    for (int z = -2; z <= 2; ++z) want[{2, -1, z}] = "cobblestone";
    for (auto at : {std::array{2, 0, -2}, {2, 0, 2}, {2, 1, -2}, {2, 1, 2}}) want[at] = "cobblestone";
    EXPECT_EQ(cells, want);
    EXPECT_EQ(named_builtin_def("eat")->arena->blocks,
              (std::vector<ArenaBlock>{{{3, -1, 0}, "grass"}, {{4, -1, 0}, "grass"}}));
    EXPECT_EQ(named_builtin_def("vendor-sale")->arena->blocks,
              (std::vector<ArenaBlock>{{{3, -1, 0}, "oak_planks"}, {{4, -1, 0}, "oak_planks"}, {{3, 0, 0}, "vendor_block"}}));
}

TEST(BuiltinScenarios, NamesAreExactWithAliases) {
    EXPECT_EQ(named_builtin_def("vuze-vore"), named_builtin_def("vuzevore"));
    EXPECT_EQ(named_builtin_def("vuze-vore")->work_exponent, 1.2f);
    EXPECT_EQ(named_builtin_def("getting-started"), named_builtin_def("onboarding"));
    EXPECT_EQ(named_builtin_def("zedaru-rush")->objective.kind, Objective::Kind::FirstZedaru);
    EXPECT_EQ(named_builtin_def("test")->display_name, "Test Scenario");
    // Keys are case-sensitive, and sprint is a trial with guide lines but no built-in scenario
    // under that key.
    for (auto none : {"Vuze-Vore", "sprint", "", "nope"}) EXPECT_FALSE(named_builtin_def(none)) << none;
    auto scav = named_builtin_def("scavenger");
    EXPECT_EQ(scav->scoring, Scoring::InventoryVariety);
    EXPECT_EQ(scav->arena_seed, 180u);
    EXPECT_FALSE(scav->arena);
}

TEST(BuiltinScenarios, DisplayNameLookups) {
    auto mule = trial_tasks_for_display("Mule Maker \u2014 Pair a horse with a donkey and feed them wheat until a "
                                        "sturdy mule foal is born.");
    ASSERT_TRUE(mule);
    EXPECT_EQ(mule->tasks, std::vector<std::string>{"Feed a horse and a donkey wheat until a mule foal is born"});
    // A title that matches no built-in gives no result at all, while a known challenge without
    // recipes, such as kill below, gives an empty hint list.
    EXPECT_FALSE(trial_tasks_for_display("My Task"));
    auto craft = named_builtin_def("craft")->display_name;
    EXPECT_EQ(trial_recipe_hints_for_display(craft),
              (std::vector<std::string>{"crafting_table", "wooden_pickaxe", "wooden_sword"}));
    EXPECT_EQ(trial_recipe_hints_for_display(named_builtin_def("smelt")->display_name),
              std::vector<std::string>{"iron_pickaxe"});
    EXPECT_EQ(trial_recipe_hints_for_display(named_builtin_def("onboarding")->display_name),
              std::vector<std::string>{"crafting_table"});
    EXPECT_TRUE(trial_recipe_hints_for_display(named_builtin_def("kill")->display_name).empty());
}

}  // namespace
}  // namespace morvatel
