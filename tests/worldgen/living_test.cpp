/*
 * Tests the slow changes of a living world: crops and saplings, leaf decay, falling sand,
 * snowfall, rubber taps, hives and composters. There is no shared clock; a case passes tick
 * numbers in or calls a step repeatedly, then checks the returned changes against the cells.
 * Outcomes that look random come from a seed, a position or a tick, so they are either pinned or
 * searched for in a loop. Growth and falling blocks remember what they found in a chunk, and some
 * cases write between passes to prove that the memory is refreshed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/block_behaviours.hpp"
#include "worldgen/falling_blocks.hpp"
#include "worldgen/growth.hpp"
#include "worldgen/leaf_decay.hpp"
#include "worldgen/water.hpp"

namespace morvatel {
namespace {

std::uint16_t cell_block(const World& w, BlockPos p) { return w.get_block(p.x, p.y, p.z); }
void set_cell(World& w, BlockPos p, std::uint16_t id) { w.set_block(p.x, p.y, p.z, id); }

// Returns the count of the first matching stack, or 0 when the material is absent; a second stack
// of the same material would not be added.
std::uint32_t count_of(const std::vector<ItemStack>& drops, MaterialId m) {
    for (const ItemStack& s : drops)
        if (s.item.material_id() == m) return s.count;
    return 0;
}

// ---- Growth chains -----------------------------------------------------------

TEST(Growth, ChainsEndWhereTheyShould) {
    for (std::uint16_t ripe : {34, 38, 42, 49, 55, 140, 144, 131, 132, 133})
        EXPECT_FALSE(growth::next_stage(ripe)) << ripe;
    // Chains do not always run through consecutive ids: 31 goes to 32, but 164 jumps to 131, which
    // is itself ripe.
    EXPECT_EQ(growth::next_stage(164), std::optional<std::uint16_t>(131));
    EXPECT_EQ(growth::next_stage(31), std::optional<std::uint16_t>(32));
    for (std::uint16_t other : {30, 43, 50, 89, 90, 104, 134, 307})
        EXPECT_FALSE(growth::is_crop(other)) << other;
}

TEST(Growth, BoneMealTakesOneOrTwoStages) {
    struct Case {
        std::uint16_t block;
        std::uint64_t seed;
        std::optional<std::uint16_t> want;
    };
    // Seeds 0 and 1 give two stages, seeds 2 and 3 give one. Block 33 is one stage from ripe, so a
    // double advance stops at 34. A ripe crop or a block that is no crop returns no value.
    for (const Case& c : {Case{31, 0, 33}, Case{31, 1, 33}, Case{31, 2, 32}, Case{31, 3, 32}, Case{33, 0, 34},
                          Case{33, 2, 34}, Case{34, 0, std::nullopt}, Case{block::STONE, 0, std::nullopt}})
        EXPECT_EQ(growth::bonemeal_advance(c.block, c.seed), c.want) << c.block << " seed " << c.seed;
}

TEST(Growth, HarvestCountsFollowTheSeed) {
    // (c2, c3, c4) read off papyrus, wheat and carrots.
    struct Case {
        std::uint64_t seed;
        std::uint32_t c2, c3, c4;
    };
    // Seed 0 gives 2, 2 and 4 items, seed 3 gives 1, 1 and 3. Ripe wheat adds exactly one wheat to
    // its seeds, whatever the seed.
    for (const Case& c : {Case{0, 2, 2, 4}, Case{3, 1, 1, 3}}) {
        EXPECT_EQ(count_of(growth::crop_break(55, c.seed, false)->drops, MaterialId::PapyrusReed), c.c2);
        auto wheat = growth::crop_break(34, c.seed, true);
        EXPECT_EQ(count_of(wheat->drops, MaterialId::WheatSeeds), c.c3);
        EXPECT_EQ(count_of(wheat->drops, MaterialId::Wheat), 1u);
        EXPECT_EQ(wheat->replacement, block::TILLED_SOIL);
        EXPECT_EQ(count_of(growth::crop_break(38, c.seed, true)->drops, MaterialId::Carrot), c.c4);
    }
    // Breaking an unripe crop is still a valid crop break, so it returns a result with no drops,
    // whereas stone returns none at all.
    auto unripe = growth::crop_break(32, 0, true);
    ASSERT_TRUE(unripe);
    EXPECT_TRUE(unripe->drops.empty());
    EXPECT_EQ(unripe->replacement, block::AIR);
    EXPECT_FALSE(growth::crop_break(block::STONE, 0, false));
    EXPECT_EQ(growth::crop_break(block::CORNFLOWER, 0, false)->replacement, block::AIR);
    EXPECT_EQ(growth::crop_break(block::CORNFLOWER, 0, true)->replacement, block::TILLED_SOIL);
    // Harvested papyrus goes back to its first stage instead of leaving an empty cell.
    EXPECT_EQ(growth::crop_break(55, 0, false)->replacement, block::PAPYRUS_STAGE_0);
}

TEST(Growth, WherePlantsMayGo) {
    World w;
    set_cell(w, {0, 63, 0}, block::SAND);
    set_cell(w, {1, 63, 0}, block::WATER);
    EXPECT_FALSE(sapling::can_plant_sapling_at({0, 64, 0}, w)) << "over sand";
    EXPECT_TRUE(papyrus::is_valid_planting_base(w, {0, 63, 0})) << "sand beside water";
    // The same base was valid a moment ago, so this isolates the rule that the cell above must be
    // free.
    set_cell(w, {0, 64, 0}, block::STONE);
    EXPECT_FALSE(papyrus::is_valid_planting_base(w, {0, 63, 0})) << "a block above";
    set_cell(w, {5, 63, 5}, block::GRASS);
    EXPECT_TRUE(sapling::can_plant_sapling_at({5, 64, 5}, w));
    EXPECT_FALSE(papyrus::is_valid_planting_base(w, {5, 63, 5})) << "no water beside";
    set_cell(w, {5, 64, 5}, block::WATER);
    EXPECT_FALSE(sapling::can_plant_sapling_at({5, 64, 5}, w)) << "into water";
}

// A crop on tilled soil at the origin's column with the given sky light.
struct Field {
    World w;
    BlockPos crop{0, 64, 0};
    explicit Field(std::uint8_t sky) {
        // Crops grow in loaded columns, and the light is written directly, so no lighting pass is
        // needed.
        w.mark_column_loaded(0, 0);
        set_cell(w, {0, 63, 0}, block::TILLED_SOIL);
        set_cell(w, crop, block::WHEAT_STAGE_0);
        w.set_sky_light_at(crop.x, crop.y, crop.z, sky);
    }
    // The ticks of 100..400 at which the crop grew.
    std::vector<std::uint64_t> growth_ticks(bool raining) {
        // The calls change the field, so each expectation has to start from a new Field. A crop at
        // stage 0 needs three growths to ripen.
        std::vector<std::uint64_t> grown;
        for (std::uint64_t t = 100; t <= 400; t += 100)
            if (!growth::grow_crops(w, t, raining).empty()) grown.push_back(t);
        return grown;
    }
};

TEST(Growth, CropsNeedLightAndGrowFasterWithWater) {
    using Ticks = std::vector<std::uint64_t>;
    EXPECT_EQ(Field(12).growth_ticks(true), Ticks{}) << "sky 12 is light 8";
    // Sky 13 is the lowest that works. In the wet, the crop grows every 100 ticks and is ripe
    // after 300, so 400 is missing from the list; in the dry, it takes every second chance.
    EXPECT_EQ(Field(13).growth_ticks(true), (Ticks{100, 200, 300})) << "rain";
    EXPECT_EQ(Field(13).growth_ticks(false), (Ticks{200, 400})) << "dry";

    Field near(15);
    // The water lies level with the soil, not with the crop, which is where the search for
    // moisture has to look.
    set_cell(near.w, {2, 63, 0}, block::WATER);  // two cells away, one level down
    EXPECT_EQ(near.growth_ticks(false), (Ticks{100, 200, 300}));
    EXPECT_EQ(cell_block(near.w, near.crop), block::WHEAT_STAGE_3);

    Field under(15);
    // Water straight below the soil does not count, so the crop keeps the dry rhythm of 200 and
    // 400.
    set_cell(under.w, {0, 62, 0}, block::WATER);  // only in its own column
    EXPECT_EQ(under.growth_ticks(false), (Ticks{200, 400}));
    EXPECT_TRUE(growth::grow_crops(under.w, 0, true).empty()) << "tick 0 never grows";
}

// Whatever stands over it, a grown sapling's own cell holds its trunk's first
// log: it never goes back to open air.
TEST(Growth, ASaplingsTreeNeverReplacesOtherBlocks) {
    // A pillar from 66 leaves two cells for the trunk, and one from 65 leaves just the sapling's
    // own cell.
    for (const std::int32_t pillar_from : {66, 65}) {
        SCOPED_TRACE(pillar_from);
        World w;
        // Loads the neighbours too, as the sapling stands only four cells from the column's edge
        // and the tree may write across it.
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) w.mark_column_loaded(cx, cz);
        const BlockPos sapling{4, 64, 4};
        set_cell(w, {4, 63, 4}, block::GRASS);
        set_cell(w, sapling, block::SAPLING_OAK);
        w.set_sky_light_at(sapling.x, sapling.y, sapling.z, 15);
        // A stone pillar where the trunk goes.
        for (std::int32_t y = pillar_from; y < 80; ++y) set_cell(w, {4, y, 4}, block::STONE);
        std::uint64_t tick = 200;
        while (!growth::sapling_grows(sapling, tick)) tick += 200;
        auto written = growth::grow_saplings(w, tick, 7);
        ASSERT_FALSE(written.empty());
        // The sapling's own cell must be the first one reported.
        EXPECT_EQ(written.front(), sapling);
        for (std::int32_t y = pillar_from; y < 80; ++y) EXPECT_EQ(cell_block(w, {4, y, 4}), block::STONE) << y;
        for (std::int32_t y = 64; y < pillar_from; ++y) EXPECT_EQ(cell_block(w, {4, y, 4}), block::OAK_LOG) << y;
        for (BlockPos p : written) EXPECT_TRUE(w.is_loaded_at(p.x, p.z));
    }
}

// The passes remember each chunk's plant cells; every write must be seen by
// the next pass, whether it adds a plant, ripens one or takes one away.
TEST(Growth, PlantsWrittenBetweenPassesAreSeenByTheNext) {
    World w;
    w.mark_column_loaded(0, 0);
    set_cell(w, {0, 63, 0}, block::GRASS);
    // This early call matters: it makes the pass remember the chunk as having no plants. Without
    // it, the writes below would have no outdated memory to disprove.
    ASSERT_TRUE(growth::find_plants(w, true).crops.empty());
    const BlockPos crop{1, 64, 1}, sapling{3, 64, 3};
    set_cell(w, crop, block::WHEAT_STAGE_0);
    set_cell(w, sapling, block::SAPLING_OAK);
    set_cell(w, {5, 64, 5}, block::WHEAT_STAGE_3);  // ripe: nothing left to grow
    auto found = growth::find_plants(w, true);
    EXPECT_EQ(found.crops, std::vector<BlockPos>{crop});
    EXPECT_EQ(found.saplings, std::vector<BlockPos>{sapling});
    // The flag decides whether saplings are looked for as well as crops.
    EXPECT_TRUE(growth::find_plants(w, false).saplings.empty());
    set_cell(w, crop, block::AIR);
    // Turns a ripe cell, which the last pass left out, back into one that can still grow.
    set_cell(w, {5, 64, 5}, block::WHEAT_STAGE_1);
    EXPECT_EQ(growth::find_plants(w, true).crops, (std::vector<BlockPos>{{5, 64, 5}}));
}

// ---- Leaf decay -------------------------------------------------------------

TEST(LeafDecay, DelaysFromThePosition) {
    // The delay depends on the position alone, so a leaf's wait is repeatable; negative
    // coordinates are pinned as well.
    EXPECT_EQ(leaf_decay::vanish_delay({0, 0, 0}), 27u);
    EXPECT_EQ(leaf_decay::vanish_delay({10, 70, -5}), 50u);
    EXPECT_EQ(leaf_decay::vanish_delay({-3, 64, 7}), 98u);
}

TEST(LeafDecay, FourStepsFromALogStaysFiveVanishes) {
    World w;
    set_cell(w, {0, 64, 0}, block::OAK_LOG);
    for (std::int32_t x = 1; x <= 5; ++x) set_cell(w, {x, 64, 0}, block::OAK_LEAVES);
    LeafDecaySystem leaves;
    // The call is only a notice that makes nearby leaves worth checking. The log is in fact still
    // standing, so the leaves within four steps of it keep their support.
    leaves.on_log_broken({0, 64, 0}, w);
    EXPECT_EQ(leaves.check_queue.size(), 5u);
    std::vector<BlockPos> gone;
    // An unsupported leaf waits out its delay before it goes, so the loop has to outlast both the
    // check and that wait.
    for (int step = 0; step < 120; ++step)
        for (BlockPos p : leaves.tick(w)) gone.push_back(p);
    EXPECT_EQ(gone, (std::vector<BlockPos>{{5, 64, 0}}));
    EXPECT_EQ(cell_block(w, {4, 64, 0}), block::OAK_LEAVES);
    EXPECT_EQ(cell_block(w, {5, 64, 0}), block::AIR);
}

TEST(LeafDecay, ThroughAirOrPlanksNoLogSupports) {
    World w;
    set_cell(w, {0, 64, 0}, block::OAK_LOG);
    set_cell(w, {2, 64, 0}, block::OAK_LEAVES);
    EXPECT_FALSE(leaf_decay::is_supported(w, {2, 64, 0})) << "air between";
    set_cell(w, {1, 64, 0}, block::OAK_PLANKS);
    EXPECT_FALSE(leaf_decay::is_supported(w, {2, 64, 0}));
    // Support passes through leaves of another kind: birch leaves carry it from an oak log to oak
    // leaves.
    set_cell(w, {1, 64, 0}, block::BIRCH_LEAVES);
    EXPECT_TRUE(leaf_decay::is_supported(w, {2, 64, 0}));
}

TEST(LeafDecay, AtMostEightVanishPerStepAndReplacedLeavesDropTheirOwnSapling) {
    World w;
    LeafDecaySystem leaves;
    for (std::int32_t x = 0; x < 20; ++x) {
        set_cell(w, {x, 64, 0}, block::OAK_LEAVES);
        // Puts the leaves straight into the waiting list with a delay of 1, skipping the check.
        // List and set describe the same cells and have to be filled together.
        leaves.vanish_list.push_back({{x, 64, 0}, 1});
        leaves.vanish_set.insert({x, 64, 0});
    }
    set_cell(w, {3, 64, 0}, block::STONE);  // a player replaced it: skipped, not counted
    // Twenty entries less the stone leave 19 leaves, taken as 8, 8 and 3. The skipped entry must
    // still leave both containers, or they would never become empty.
    EXPECT_EQ(leaves.tick(w).size(), 8u);
    EXPECT_EQ(leaves.tick(w).size(), 8u);
    EXPECT_EQ(leaves.tick(w).size(), 3u);
    EXPECT_TRUE(leaves.vanish_list.empty());
    EXPECT_TRUE(leaves.vanish_set.empty());
    EXPECT_EQ(cell_block(w, {3, 64, 0}), block::STONE);
    EXPECT_EQ(leaf_decay::sapling_of(block::SPRUCE_LEAVES), MaterialId::SpruceSapling);
}

TEST(LeafDecay, NothingIsQueuedWithoutChunksAndNothingTwice) {
    World empty;
    LeafDecaySystem leaves;
    leaves.on_log_broken({0, 64, 0}, empty);
    EXPECT_TRUE(leaves.check_queue.empty());
    World w;
    // The block of leaves is 13 cells wide, but only those within 5 cells of the log in each
    // direction are queued: 11 * 11 * 11 = 1331. The repeated notice finds them queued already.
    for (std::int32_t x = -6; x <= 6; ++x)
        for (std::int32_t y = 58; y <= 70; ++y)
            for (std::int32_t z = -6; z <= 6; ++z) set_cell(w, {x, y, z}, block::OAK_LEAVES);
    leaves.on_log_broken({0, 64, 0}, w);
    leaves.on_log_broken({0, 64, 0}, w);
    EXPECT_EQ(leaves.check_queue.size(), 11u * 11u * 11u);
}

// ---- Falling blocks ----------------------------------------------------------

struct Sandbox {
    World w;
    BlockRegistry registry;
    WaterSystem water;
    Sandbox() {
        // Loads 49 columns, x and z from -48 to 63, so the players' squares used below stay on
        // loaded ground.
        for (std::int32_t cx = -3; cx <= 3; ++cx)
            for (std::int32_t cz = -3; cz <= 3; ++cz) {
                w.mark_column_loaded(cx, cz);
                w.chunk_or_create({cx, 0, cz});
            }
    }
    std::vector<BlockChange> step(std::vector<std::array<float, 3>> players) {
        return falling_blocks::tick_falling_blocks(w, registry, water, players, 5);
    }
};

TEST(FallingBlocks, SandOverWaterTakesTheWatersPlace) {
    Sandbox s;
    set_cell(s.w, {0, 40, 0}, block::WATER);
    // The water system has to know this source, so that the test can see the sand remove it from
    // the source set and not just from the world.
    s.water.add_source({0, 40, 0});
    s.w.place_player_block(0, 41, 0, block::SAND);
    auto changes = s.step({{0.5f, 60.0f, 0.5f}});
    // A fall is reported as two changes, the cell left behind first and the landing cell second.
    EXPECT_EQ(changes, (std::vector<BlockChange>{{0, 41, 0, block::AIR, 0}, {0, 40, 0, block::SAND, 0}}));
    EXPECT_FALSE(s.water.sources.contains({0, 40, 0}));
    EXPECT_TRUE(s.w.is_placed(0, 40, 0)) << "the placed bit travels";
    EXPECT_FALSE(s.w.is_placed(0, 41, 0));
}

TEST(FallingBlocks, OnlyNearPlayersAndOnceAStep) {
    Sandbox s;
    set_cell(s.w, {0, 1, 0}, block::SAND);
    set_cell(s.w, {17, 50, 0}, block::GRAVEL);
    set_cell(s.w, {3, 30, 3}, block::SAND);
    set_cell(s.w, {0, 0, 6}, block::SAND);
    // Two players standing together.
    auto changes = s.step({{0.5f, 70.0f, 0.5f}, {0.6f, 10.0f, 0.4f}});
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(cell_block(s.w, {0, 0, 0}), block::SAND) << "y 1 falls to 0";
    EXPECT_EQ(cell_block(s.w, {17, 50, 0}), block::GRAVEL) << "17 columns from every player";
    EXPECT_EQ(cell_block(s.w, {3, 29, 3}), block::SAND);
    EXPECT_EQ(cell_block(s.w, {3, 30, 3}), block::AIR);
    EXPECT_EQ(cell_block(s.w, {0, 0, 6}), block::SAND) << "y 0 never falls";
    EXPECT_TRUE(s.step({}).empty());
    // Only the sand now at y = 29 can still move near column 0; the one that reached y = 0 stays
    // there.
    EXPECT_EQ(s.step({{std::nanf(""), 70.0f, 0.5f}}).size(), 2u) << "NaN reads as 0";

    // Squares that only partly overlap: what lies in both falls once, what lies
    // in one only falls too, on either side of a chunk border; the first
    // player's square goes first, by x then z, and the second adds its own.
    Sandbox t;
    set_cell(t.w, {10, 30, -3}, block::SAND);
    set_cell(t.w, {-15, 30, 2}, block::GRAVEL);
    set_cell(t.w, {35, 30, 2}, block::SAND);
    // A square reaches 16 cells from its player, so the first covers x 4 to 36 and the second -16
    // to 16. Sand at 10 lies in both and moves with the first player; 35 belongs to the first
    // alone and -15 to the second alone.
    EXPECT_EQ(t.step({{20.5f, 70.0f, 0.5f}, {0.5f, 70.0f, 0.5f}}),
              (std::vector<BlockChange>{{10, 30, -3, block::AIR, 0}, {10, 29, -3, block::SAND, 0},
                                        {35, 30, 2, block::AIR, 0}, {35, 29, 2, block::SAND, 0},
                                        {-15, 30, 2, block::AIR, 0}, {-15, 29, 2, block::GRAVEL, 0}}));
}

// Resting sand is remembered as resting only until a cell under it opens:
// in its own chunk, or in the chunk below.
TEST(FallingBlocks, SandFallsOnceTheGroundUnderItGoes) {
    Sandbox s;
    // Sand at y = 20 shares a chunk with its ground at 19. Sand at y = 16 is the lowest cell of
    // its chunk, so its ground at 15 belongs to the chunk below.
    for (BlockPos ground : {BlockPos{0, 19, 0}, BlockPos{5, 15, 5}}) {
        set_cell(s.w, ground, block::STONE);
        set_cell(s.w, {ground.x, ground.y + 1, ground.z}, block::SAND);
    }
    // This step makes the system remember the sand as resting, which the next edits must undo.
    EXPECT_TRUE(s.step({{0.5f, 60.0f, 0.5f}}).empty());
    set_cell(s.w, {0, 19, 0}, block::AIR);
    set_cell(s.w, {5, 15, 5}, block::AIR);
    EXPECT_EQ(s.step({{0.5f, 60.0f, 0.5f}}),
              (std::vector<BlockChange>{{0, 20, 0, block::AIR, 0}, {0, 19, 0, block::SAND, 0},
                                        {5, 16, 5, block::AIR, 0}, {5, 15, 5, block::SAND, 0}}));
}

// ---- Snow, taps, hives, composters --------------------------------------------

TEST(Snowfall, LayersThickenIntoASnowBlock) {
    BiomeGenerator biomes{1};
    // A cold column whose ground lies inside the world.
    std::optional<ColumnKey> cold;
    // Searches columns in rows of 60 and judges each by its middle block. The height limit keeps
    // room for a snow layer below the top of the world.
    for (std::int32_t c = 0; c < 4000 && !cold; ++c) {
        ColumnKey k{c % 60, c / 60};
        if (biomes.biome_at(k.x * 16 + 8, k.z * 16 + 8) == Biome::SnowyTundra &&
            biomes.terrain_height(k.x * 16 + 8, k.z * 16 + 8) < 90)
            cold = k;
    }
    ASSERT_TRUE(cold);
    World w;
    std::vector<BlockPos> layers;
    for (std::int32_t dx = 0; dx < 16; ++dx)
        for (std::int32_t dz = 0; dz < 16; ++dz) {
            std::int32_t x = cold->x * 16 + dx, z = cold->z * 16 + dz;
            std::int32_t h = biomes.terrain_height(x, z);
            if (h + 1 >= WORLD_HEIGHT) continue;
            set_cell(w, {x, h, z}, block::GRASS);
            set_cell(w, {x, h + 1, z}, block::SNOW_LAYER);
            w.set_meta({x, h + 1, z}, 192);
            layers.push_back({x, h + 1, z});
        }
    // The column is not marked loaded yet, so these ticks must do nothing even though they are the
    // right multiples of 6000.
    for (std::uint64_t t = 6000; t < 6000 * 200; t += 6000)
        EXPECT_TRUE(snowfall::tick_snowfall(w, biomes, 1, t).empty()) << "no snow on a column out of play";
    w.mark_column_loaded(cold->x, cold->z);
    EXPECT_TRUE(snowfall::tick_snowfall(w, biomes, 1, 5999).empty());
    // Resets every layer to the given thickness, then tries multiples of 6000 until snow lands.
    // Which cell is hit varies, so the edit is returned for the caller to inspect; a fall changes
    // a single cell.
    auto fall = [&](std::uint8_t meta) {
        for (BlockPos p : layers) w.set_meta(p, meta);
        for (std::uint64_t t = 6000; t < 6000 * 2000; t += 6000) {
            auto edits = snowfall::tick_snowfall(w, biomes, 1, t);
            if (!edits.empty()) {
                EXPECT_EQ(edits.size(), 1u);
                return edits.front();
            }
        }
        ADD_FAILURE() << "no snow fell";
        return CellEdit{};
    };
    // Thickness grows in steps of 32, so 192 becomes 224. The next fall on 224 has no room left in
    // the byte and turns the layer into a full block with its metadata cleared.
    CellEdit thicker = fall(192);
    EXPECT_EQ(w.meta_at(thicker.pos), 224);
    CellEdit full = fall(224);
    EXPECT_EQ(cell_block(w, full.pos), block::SNOW);
    EXPECT_EQ(w.meta_at(full.pos), 0);
    EXPECT_EQ(full.old_block, block::SNOW_LAYER);
}

TEST(RubberTaps, ALogRecoversAfterOneDay) {
    World w;
    set_cell(w, {0, 64, 0}, block::RUBBER_LOG);
    EXPECT_TRUE(rubber::apply_tap(w, {0, 64, 0}, 1000));
    EXPECT_FALSE(rubber::apply_tap(w, {0, 64, 0}, 1001)) << "already tapped";
    // A day is 24000 ticks: a log tapped at 1000 is still resting at 24999 and recovers at 25000.
    EXPECT_TRUE(rubber::tick_rubber_cooldowns(w, 24999).empty());
    EXPECT_EQ(rubber::tick_rubber_cooldowns(w, 25000).size(), 1u);
    EXPECT_EQ(cell_block(w, {0, 64, 0}), block::RUBBER_LOG);
    // Broken meanwhile: the entry expires without touching the cell.
    EXPECT_TRUE(rubber::apply_tap(w, {0, 64, 0}, 30000));
    set_cell(w, {0, 64, 0}, block::AIR);
    // By 60000 the day since tick 30000 has passed. The entry must go without putting a log back
    // where there is now air.
    EXPECT_TRUE(rubber::tick_rubber_cooldowns(w, 60000).empty());
    EXPECT_TRUE(w.tapped_rubber_logs.empty());
    EXPECT_EQ(cell_block(w, {0, 64, 0}), block::AIR);
}

TEST(BeeHive, HoneyGoesToShearsOrABucket) {
    const Item shears{Tool{ToolType::Shears, ToolMaterial::Iron, 100}};
    HiveData hive{0, 1};
    auto comb = bee_hive::resolve_right_click(hive, shears);
    EXPECT_EQ(comb.kind, bee_hive::Harvest::Comb);
    EXPECT_EQ(comb.stack, (ItemStack{Item::material(MaterialId::Honeycomb), 3}));
    // The first harvest used up the single portion of honey. The hive is changed by the call
    // itself, so later calls see what is left.
    EXPECT_EQ(bee_hive::resolve_right_click(hive, shears).kind, bee_hive::Harvest::None);
    hive.honey = 2;
    EXPECT_EQ(bee_hive::resolve_right_click(hive, Item::material(MaterialId::Bucket)).kind, bee_hive::Harvest::Honey);
    EXPECT_EQ(bee_hive::resolve_right_click(hive, Item::material(MaterialId::Stick)).kind, bee_hive::Harvest::None);
    EXPECT_EQ(bee_hive::resolve_right_click(hive, std::nullopt).kind, bee_hive::Harvest::None);
    // The bucket took one of the two portions, while the stick and the empty hand took none.
    EXPECT_EQ(hive.honey, 1);
}

TEST(BeeHive, ABeeWithinEightBlocksFillsItUpToFive) {
    World w;
    w.insert_hive({0, 64, 0}, 0, 4);
    w.insert_hive({40, 64, 0}, 0, 0);
    // Distance is measured from the hive's centre: 8.5 - 0.5 is exactly 8 and counts, 48.51 - 40.5
    // is 8.01 and does not.
    std::vector<std::array<float, 3>> bees{{8.5f, 64.5f, 0.5f}, {48.51f, 64.5f, 0.5f}};
    bee_hive::fill_hives(w, bees, 1199);
    EXPECT_EQ(w.hive_at({0, 64, 0})->honey, 4);
    // Hives fill at multiples of 1200, which is why 1199 did nothing. Three rounds would take 4 to
    // 7, but the count stops at 5.
    for (int i = 0; i < 3; ++i) bee_hive::fill_hives(w, bees, 1200 * (i + 1));
    EXPECT_EQ(w.hive_at({0, 64, 0})->honey, 5);
    EXPECT_EQ(w.hive_at({40, 64, 0})->honey, 0) << "8.01 blocks away";
}

TEST(Composter, SeedsBecomeCompostAndCompostSaltpetre) {
    WorkstationState c;
    const Item seeds = Item::material(MaterialId::WheatSeeds);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(composter::try_load_input(c, seeds));
    std::vector<int> made;
    for (int call = 1; call <= 1900; ++call)
        if (composter::tick_one(c) == 2) made.push_back(call);
    EXPECT_EQ(made, (std::vector<int>{600, 1200, 1800}));
    EXPECT_FALSE(c.input);
    EXPECT_EQ(c.output, (ItemStack{Item::material(MaterialId::Compost), 3}));
    EXPECT_EQ(composter::tick_one(c), 0);

    WorkstationState s;
    s.input = ItemStack{Item::material(MaterialId::Compost), 1};
    // Compost takes 1200 calls, twice as long as a seed, and turns into saltpetre.
    for (int call = 1; call < 1200; ++call) ASSERT_EQ(composter::tick_one(s), 1);
    EXPECT_EQ(composter::tick_one(s), 2);
    EXPECT_EQ(s.output, (ItemStack{Item::material(MaterialId::Saltpetre), 1}));

    WorkstationState full;
    full.input = ItemStack{seeds, 64};
    EXPECT_FALSE(composter::try_load_input(full, seeds));
    EXPECT_FALSE(composter::try_load_input(full, Item::material(MaterialId::Wheat)));
    // With 63 seeds there is room for exactly one more.
    full.input->count = 63;
    EXPECT_TRUE(composter::try_load_input(full, seeds));
    EXPECT_FALSE(composter::try_load_input(full, Item::material(MaterialId::Stick)));
    // Blocked by a full or foreign output.
    full.output = ItemStack{Item::material(MaterialId::Stick), 1};
    // The input is plentiful, but compost cannot join a stack of sticks, so the composter stands
    // still instead of losing its product.
    EXPECT_EQ(composter::tick_one(full), 0);
}

}  // namespace
}  // namespace morvatel
