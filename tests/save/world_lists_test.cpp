/*
 * Checks the lists a world keeps beside its blocks: what clear() resets and what it leaves, how
 * plots are found and released, and how block indexes are rebuilt by scanning the chunks.
 */
#include <gtest/gtest.h>

#include "world/block_ids.hpp"
#include "world/world.hpp"

using namespace morvatel;

TEST(WorldLists, NewAndClearedWorlds) {
    World w;
    EXPECT_EQ(w.raid_scheduler, (RaidScheduler{1, 0}));
    EXPECT_EQ(w.tavrik, TavrikState{});
    w.raids.emplace_back();
    w.raid_scheduler = {5, 5};
    w.plots.emplace_back();
    w.waypoints.emplace_back();
    w.village_bells.push_back({1, 2, 3});
    w.mining_work = 4;
    w.clear();
    EXPECT_TRUE(w.raids.empty());
    EXPECT_EQ(w.raid_scheduler, (RaidScheduler{1, 0}));
    EXPECT_TRUE(w.plots.empty());
    EXPECT_TRUE(w.village_bells.empty());
    EXPECT_EQ(w.waypoints.size(), 1u);  // kept
    EXPECT_EQ(w.mining_work, 4u);       // kept
}

TEST(WorldLists, PlotLookupAndRelease) {
    World w;
    w.plots.push_back({PlotOwner::local(0), {0, 64, 0}, -16, 16, -16, 16});
    w.plots.push_back({PlotOwner::local(1), {10, 64, 0}, -6, 26, -16, 16});
    // Shares its position with the first plot but covers other columns, so the release below has
    // to remove both.
    w.plots.push_back({PlotOwner::local(2), {0, 64, 0}, -16, 16, 30, 62});
    EXPECT_EQ(w.plot_at_column(16, -16), &w.plots[0]);   // edge included, first wins
    EXPECT_EQ(w.plot_at_column(20, 0), &w.plots[1]);
    // Column 17, 20 misses each plot on one axis: x ends at 16 for the first and third, z ends at
    // 16 for the second.
    EXPECT_EQ(w.plot_at_column(17, 20), nullptr);
    w.release_plot({0, 64, 0});
    ASSERT_EQ(w.plots.size(), 1u);
    EXPECT_EQ(w.plots[0].owner, PlotOwner::local(1));
}

TEST(WorldLists, IndexesRebuiltFromBlocks) {
    World w;
    // Negative coordinates catch a scan that rounds toward zero: x -1 lies in chunk -1 and must
    // come back as -1.
    w.set_block(-1, 5, 3, block::SALT_LICK);
    w.set_block(20, 40, -20, block::RUBBER_LOG_TAPPED);
    w.rebuild_salt_lick_index(w.chunks);
    w.rebuild_tapped_rubber_logs_index(w.chunks, 0);
    EXPECT_TRUE(w.salt_licks.contains({-1, 5, 3}));
    EXPECT_EQ(w.salt_licks.size(), 1u);
    EXPECT_EQ(w.tapped_rubber_logs.at({20, 40, -20}), 0u);
}
