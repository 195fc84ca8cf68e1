/*
 * Tests the spreading, draining and meeting of water and lava on a small stone floor. The World
 * holds blocks and flow distances, while WaterSystem and LavaSystem keep the sources and the
 * queues of pending work, so an edit has to reach both sides: the place helper writes the block
 * and then notifies the systems. A tick works off the queues and returns the changed cells.
 * Several cases write blocks directly, without notice, to set up fluid that the systems have not
 * heard of.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {
namespace {

// Fluids are placed at LEVEL, the first open layer above the stone.
constexpr std::int32_t FLOOR_Y = 10;
constexpr std::int32_t LEVEL = FLOOR_Y + 1;

// Stone floor at y = 10 over x, z in -r..r, with columns -1..0 loaded.
World flat_world(std::int32_t r = 12) {
    World w;
    // These four columns cover x and z from -16 to 15, so a floor of radius 12 lies inside loaded
    // ground and spreading fluid does not meet an unloaded edge by accident.
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
    for (std::int32_t x = -r; x <= r; ++x)
        for (std::int32_t z = -r; z <= r; ++z) w.set_block(x, FLOOR_Y, z, block::STONE);
    return w;
}

std::uint16_t at(const World& w, BlockPos p) { return w.get_block(p.x, p.y, p.z); }

// Reads the old block before overwriting it, because the notice needs both ids to tell a new
// source from a removed one. Using set_block alone would change the world without queueing any
// flow.
void place(World& w, WaterSystem& water, LavaSystem& lava, BlockPos p, std::uint16_t id) {
    std::uint16_t old = at(w, p);
    w.set_block(p.x, p.y, p.z, id);
    fluids::notify_block_edit(water, lava, w, p, old, id);
}

// Counts within the radius only; the comparison adds 1 for a match and 0 otherwise.
std::size_t count_blocks(const World& w, std::uint16_t id, std::int32_t y, std::int32_t r = 12) {
    std::size_t n = 0;
    for (std::int32_t x = -r; x <= r; ++x)
        for (std::int32_t z = -r; z <= r; ++z) n += w.get_block(x, y, z) == id;
    return n;
}

bool contains(const std::vector<BlockPos>& v, BlockPos p) { return std::find(v.begin(), v.end(), p) != v.end(); }

TEST(Water, OneSourceOnAFloorFillsTheDiamond) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::WATER);
    auto first = water.tick_spread(w);
    auto second = water.tick_spread(w);
    // Water reaches 7 cells, so the diamond holds 1 + 2 * 7 * 8 = 113 cells. The 1 is the placed
    // source, which no tick reports as changed.
    EXPECT_EQ(1 + first.size() + second.size(), 113u);
    EXPECT_TRUE(water.frontier.empty());
    EXPECT_EQ(count_blocks(w, block::WATER, LEVEL), 113u);
    for (std::int32_t x = -8; x <= 8; ++x) {
        for (std::int32_t z = -8; z <= 8; ++z) {
            int m = std::abs(x) + std::abs(z);
            BlockPos p{x, LEVEL, z};
            ASSERT_EQ(at(w, p) == block::WATER, m <= 7) << x << "," << z;
            if (m <= 7) {
                // The distance from the source is stored in steps of 32: 0 at the source and 7 *
                // 32 = 224 at the rim, the largest multiple that fits in a byte.
                EXPECT_EQ(w.meta_at(p), 32 * m) << x << "," << z;
            }
        }
    }
    EXPECT_EQ(water.sources.size(), 1u);
    EXPECT_EQ(count_blocks(w, block::WATER, FLOOR_Y), 0u);
}

TEST(Water, GapBetweenTwoSourcesBecomesASource) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::WATER);
    place(w, water, lava, {2, LEVEL, 0}, block::WATER);
    water.tick_spread(w);
    BlockPos gap{1, LEVEL, 0};
    EXPECT_EQ(at(w, gap), block::WATER);
    // A cell next to one source would normally hold distance 1, or 32. With a source on both sides
    // it gets 0 and joins the source set.
    EXPECT_EQ(w.meta_at(gap), 0);
    EXPECT_TRUE(water.sources.contains(gap));
}

TEST(Water, RemovingTheOnlySourceDrainsEverything) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::WATER);
    water.tick_spread(w);
    water.tick_spread(w);
    place(w, water, lava, {0, LEVEL, 0}, block::AIR);
    EXPECT_TRUE(water.frontier.empty()) << "breaking a source only queues its retraction";
    auto drained = water.tick_retract(w);
    // The source itself went with the edit, which leaves 113 - 1 = 112 flowing cells for the drain
    // to report.
    EXPECT_EQ(drained.size(), 112u);
    EXPECT_EQ(count_blocks(w, block::WATER, LEVEL), 0u);
    // Draining has to clear the stored distances along with the blocks, or stale values would
    // remain for cells that are now air.
    EXPECT_TRUE(w.meta_bytes.empty());
}

TEST(Water, ReloadedPoolKeepsItsOneSource) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::WATER);
    place(w, water, lava, {-5, LEVEL + 4, -5}, block::WATER);  // falls to the floor
    for (int i = 0; i < 6; ++i) water.tick_spread(w);
    ASSERT_EQ(at(w, {-5, LEVEL, -5}), block::WATER);

    // An empty system stands for a reload, where only the world's blocks and distances are left.
    // Falling water also stores distance 0, as the shaft test shows, so the distance alone cannot
    // identify a source: the column under (-5, LEVEL + 4, -5) must not be registered.
    WaterSystem reloaded;
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) reloaded.register_column_sources(cx, cz, w);
    EXPECT_EQ(reloaded.sources, (CellSet{{0, LEVEL, 0}, {-5, LEVEL + 4, -5}}));
    EXPECT_TRUE(reloaded.frontier.empty()) << "loaded water lies still";
}

TEST(Water, StaysInsideTheWorldAndLoadedColumns) {
    World w;
    w.mark_column_loaded(0, 0);
    WaterSystem water;
    LavaSystem lava;
    // The source sits at the lowest layer and at the last x of the only loaded column, so both
    // limits are tested at once.
    place(w, water, lava, {15, 0, 8}, block::WATER);
    std::vector<BlockPos> changed;
    for (int i = 0; i < 4; ++i) {
        auto c = water.tick_spread(w);
        changed.insert(changed.end(), c.begin(), c.end());
    }
    EXPECT_TRUE(std::none_of(changed.begin(), changed.end(), [](BlockPos p) { return p.y < 0 || p.x > 15; }));
    EXPECT_EQ(at(w, {14, 0, 8}), block::WATER) << "the bottom layer spreads sideways";
    EXPECT_EQ(w.meta_at({14, 0, 8}), 32);
    for (const auto& [key, chunk] : w.chunks) EXPECT_EQ(key.x, 0) << "no chunk grown in an unloaded column";
}

TEST(Water, FallsThroughAShaftWithinOneStep) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL + 5, 0}, block::WATER);
    auto changed = water.tick_spread(w);
    // Falling costs no distance: the five cells below the source all store 0 after a single call.
    // Counting starts afresh on the floor, where the first cell sideways stores 32.
    for (std::int32_t y = LEVEL; y < LEVEL + 5; ++y) {
        EXPECT_EQ(at(w, {0, y, 0}), block::WATER) << y;
        EXPECT_EQ(w.meta_at({0, y, 0}), 0) << y;
    }
    EXPECT_EQ(w.meta_at({1, LEVEL, 0}), 32) << "landed water spreads anew";
}

TEST(Water, EditRouting) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::WATER);
    water.tick_spread(w);
    water.tick_spread(w);

    // Flowing water turned to stone is not a source: nothing is queued.
    place(w, water, lava, {3, LEVEL, 0}, block::STONE);
    // Replacing a flowing cell leaves its source untouched, so there is nothing to drain and
    // nothing to spread.
    EXPECT_TRUE(water.retract_queue.empty());
    EXPECT_TRUE(water.frontier.empty());

    // Breaking that stone lets the flowing water beside it back in, one step only.
    place(w, water, lava, {3, LEVEL, 0}, block::AIR);
    ASSERT_FALSE(water.frontier.empty());
    // Seven is the farthest distance, so an entry of 6 has one step left. This refills the gap
    // without letting the water run a full seven cells from here.
    for (const auto& [p, d] : water.frontier) EXPECT_EQ(d, 6) << p.x << "," << p.z;

    // Water placed over flowing water becomes a source.
    place(w, water, lava, {5, LEVEL, 0}, block::WATER);
    // Old and new id are both water in this edit, so the routing must not treat equal ids as no
    // change.
    EXPECT_TRUE(water.sources.contains({5, LEVEL, 0}));
}

TEST(Water, FlowVector) {
    World w = flat_world();
    // A still pool of sources.
    for (std::int32_t x = 0; x < 3; ++x) w.set_block(x, LEVEL, 0, block::WATER);
    // The three cells have no stored distance and count as sources; with no slope between them and
    // stone beneath, there is no flow.
    EXPECT_FALSE(flow_vector(w, {1, LEVEL, 0}));
    EXPECT_FALSE(flow_vector(w, {1, LEVEL + 1, 0})) << "not water";

    // A channel along x: source, distance 1, distance 2.
    World channel = flat_world();
    channel.set_block(0, LEVEL, 5, block::WATER);
    channel.set_block(1, LEVEL, 5, block::WATER);
    // The distances are written by hand and rise along x. Stone at z = 4 and z = 6 closes the
    // sides, so the result must be exactly the unit vector along x.
    channel.set_meta({1, LEVEL, 5}, 32);
    channel.set_block(2, LEVEL, 5, block::WATER);
    channel.set_meta({2, LEVEL, 5}, 64);
    for (std::int32_t x = 0; x < 3; ++x) {
        channel.set_block(x, LEVEL, 4, block::STONE);
        channel.set_block(x, LEVEL, 6, block::STONE);
    }
    auto v = flow_vector(channel, {1, LEVEL, 5});
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::array<float, 3>{1, 0, 0}));

    // A walled source over air falls straight down.
    World shaft = flat_world();
    shaft.set_block(0, 20, 0, block::WATER);
    // With the four sides shut and air at y = 19, down is the one way left.
    for (const auto& d : fluid_detail::SIDEWAYS) shaft.set_block(d[0], 20, d[2], block::STONE);
    v = flow_vector(shaft, {0, 20, 0});
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::array<float, 3>{0, -1, 0}));
}

TEST(Lava, SpreadsOnEveryThirdCallThreeCellsWide) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::LAVA);
    EXPECT_TRUE(lava.tick_spread(w).empty());
    EXPECT_TRUE(lava.tick_spread(w).empty());
    // The first two calls do no work, and the placed cell has to stay queued until the third.
    EXPECT_EQ(lava.frontier.size(), 1u);
    auto changed = lava.tick_spread(w);
    EXPECT_EQ(changed.size(), 24u);
    // A reach of 3 gives 1 + 2 * 3 * 4 = 25 cells, the source included. Unlike water, lava stores
    // no distance in the world.
    EXPECT_EQ(count_blocks(w, block::LAVA, LEVEL), 25u);
    EXPECT_TRUE(w.meta_bytes.empty());
    EXPECT_EQ(lava.sources.size(), 1u);
    EXPECT_EQ(at(w, {4, LEVEL, 0}), block::AIR);
}

TEST(Lava, StaysInsideTheWorldAndLoadedColumns) {
    World w;
    w.mark_column_loaded(0, 0);
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {15, 0, 8}, block::LAVA);
    std::vector<BlockPos> changed;
    // Six calls contain two that do work, so the lava gets a second chance to cross the border
    // after its first spread. Cell x = 12 is the full three cells from the source.
    for (int i = 0; i < 6; ++i) {
        auto c = lava.tick_spread(w);
        changed.insert(changed.end(), c.begin(), c.end());
    }
    EXPECT_TRUE(std::none_of(changed.begin(), changed.end(), [](BlockPos p) { return p.y < 0 || p.x > 15; }));
    EXPECT_EQ(at(w, {12, 0, 8}), block::LAVA);
    for (const auto& [key, chunk] : w.chunks) EXPECT_EQ(key.x, 0);
}

TEST(Lava, MeetingWaterMakesObsidian) {
    // Lava taken beside water sets itself; lava flowing beside water sets there.
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    // Written without notice, so the water stays still and only the lava moves. The cell at z = 2
    // touches both fluids and is where obsidian must form.
    w.set_block(0, LEVEL, 3, block::WATER);
    place(w, water, lava, {0, LEVEL, 1}, block::LAVA);
    place(w, water, lava, {5, LEVEL, 5}, block::LAVA);
    w.set_block(7, LEVEL, 5, block::WATER);
    for (int i = 0; i < 3; ++i) lava.tick_spread(w);
    EXPECT_EQ(at(w, {0, LEVEL, 2}), block::OBSIDIAN);
    EXPECT_EQ(at(w, {6, LEVEL, 5}), block::OBSIDIAN) << "the cell before the water sets";
    EXPECT_EQ(at(w, {7, LEVEL, 5}), block::WATER) << "water is never changed by lava";

    place(w, water, lava, {-6, LEVEL, -6}, block::LAVA);
    // This time the water touches the lava source itself. The source turns to obsidian and must
    // leave the source set, or it would go on counting as lava.
    w.set_block(-6, LEVEL, -5, block::WATER);
    for (int i = 0; i < 3; ++i) lava.tick_spread(w);
    EXPECT_EQ(at(w, {-6, LEVEL, -6}), block::OBSIDIAN);
    EXPECT_FALSE(lava.sources.contains({-6, LEVEL, -6}));
}

TEST(FluidStep, FrozenLavaSourceDrainsInTheSameStep) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    // The lava is written directly, so its source is registered by hand; the cells at x = 1 and x
    // = 2 are flowing lava that depends on it.
    lava.sources.insert({0, LEVEL, 0});
    for (std::int32_t x = 0; x <= 2; ++x) w.set_block(x, LEVEL, 0, block::LAVA);
    // A one-cell channel from the water to the lava source, so only that source freezes.
    for (BlockPos p : {BlockPos{-3, LEVEL, 0}, {-2, LEVEL, 1}, {-2, LEVEL, -1}, {-1, LEVEL, 1}, {-1, LEVEL, -1}})
        w.set_block(p.x, p.y, p.z, block::STONE);
    place(w, water, lava, {-2, LEVEL, 0}, block::WATER);

    auto r = fluids::tick(water, lava, w);
    EXPECT_EQ(at(w, {0, LEVEL, 0}), block::OBSIDIAN);
    EXPECT_EQ(r.water_spread, (std::vector<BlockPos>{{-1, LEVEL, 0}, {0, LEVEL, 0}}))
        << "the frozen lava follows the water cell";
    EXPECT_FALSE(lava.sources.contains({0, LEVEL, 0}));
    EXPECT_TRUE(r.lava_spread.empty()) << "first lava call does no work";
    EXPECT_EQ(r.lava_retract, (std::vector<BlockPos>{{1, LEVEL, 0}, {2, LEVEL, 0}}));
    // Two cells from the water and two from the draining lava; the other lists are empty.
    EXPECT_EQ(r.all().size(), 4u);
}

TEST(FluidStep, WaterDrainsBeforeLavaSpreads) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    place(w, water, lava, {0, LEVEL, 0}, block::WATER);
    // Drops the queued spread, so the cell at x = 1 is the only flowing water in the test.
    water.frontier.clear();
    w.set_block(1, LEVEL, 0, block::WATER);  // flowing, fed only by that source
    w.set_meta({1, LEVEL, 0}, 32);
    place(w, water, lava, {2, LEVEL, 0}, block::LAVA);
    lava.step_counter = 2;  // the next lava call works
    // Covering the source queues its drain. Were lava to move first, it would still find water at
    // x = 1 and set to obsidian instead of flowing there.
    place(w, water, lava, {0, LEVEL, 0}, block::STONE);

    auto r = fluids::tick(water, lava, w);
    EXPECT_EQ(r.water_retract, (std::vector<BlockPos>{{1, LEVEL, 0}}));
    EXPECT_EQ(at(w, {2, LEVEL, 0}), block::LAVA) << "the water beside it was gone before the lava moved";
    EXPECT_EQ(at(w, {1, LEVEL, 0}), block::LAVA);
}

TEST(FluidStep, BreakingUnderASourceLetsItFall) {
    World w = flat_world();
    WaterSystem water;
    LavaSystem lava;
    w.set_block(0, LEVEL + 1, 0, block::STONE);
    place(w, water, lava, {0, LEVEL + 2, 0}, block::WATER);
    fluids::tick(water, lava, w);  // spreads over the stone block's top... into air
    // The source had already spread in the first tick, so this edit has to queue it again for it
    // to notice the opening below.
    place(w, water, lava, {0, LEVEL + 1, 0}, block::AIR);
    auto r = fluids::tick(water, lava, w);
    EXPECT_TRUE(contains(r.water_spread, {0, LEVEL + 1, 0}));
}

}  // namespace
}  // namespace morvatel
