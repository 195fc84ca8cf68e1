/*
 * Checks how block light and sky light spread, fade and are taken back when blocks change. A test
 * usually builds terrain, runs the first pass for its columns, then edits blocks and reports each
 * change with its old and new id. Results are compared with levels worked out by hand or, for
 * longer runs of edits, with a second world that has the same blocks and was lit from scratch.
 * Columns matter throughout: light crosses their borders, but must not create chunks in columns
 * that are not loaded.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

using lighting::update_for_block_change;

class Lighting : public ::testing::Test {
protected:
    BlockRegistry reg;
    World w;

    // Columns -1..1 loaded and each filled with stone at y 0..15; the rest is
    // air under open sky.
    void SetUp() override { build(w); }
    // Static and given its world, so a test can set up a second world with the same ground to
    // compare against.
    static void build(World& world) {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) {
                // Light does not build chunks in columns that are not loaded, so the mark is
                // needed for light to spread into the air above the stone.
                world.mark_column_loaded(cx, cz);
                world.chunk_or_create({cx, 0, cz}).blocks.fill(block::STONE);
            }
    }
    void light_all() { light_all(w); }
    void light_all(World& world) {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) lighting::run_initial_pass_for_column(world, cx, cz, reg);
    }
    void place(World& world, BlockPos p, std::uint16_t id) {
        // The old id has to be read before the write, since the update needs both ids to tell
        // which light to remove and which to add.
        std::uint16_t old = world.get_block(p.x, p.y, p.z);
        world.set_block(p.x, p.y, p.z, id);
        update_for_block_change(world, p, old, id, reg);
    }
    std::uint8_t block_light(BlockPos p) const { return w.block_light_at(p.x, p.y, p.z); }
};

TEST_F(Lighting, TorchFadesOneLevelPerStep) {
    light_all();
    BlockPos t{0, 30, 0};
    place(w, t, block::TORCH);
    EXPECT_EQ(block_light(t), 14);
    for (const auto& d : FACING_DIRS) EXPECT_EQ(block_light({t.x + d[0], t.y + d[1], t.z + d[2]}), 13);
    // Thirteen steps away a torch of level 14 has faded to 1. Distance counts steps along the
    // axes, so 5 + 4 + 4 in the next check also makes thirteen, and 7 + 7 makes fourteen and
    // leaves nothing.
    EXPECT_EQ(block_light({t.x + 13, t.y, t.z}), 1);
    EXPECT_EQ(block_light({t.x + 5, t.y + 4, t.z - 4}), 1);
    EXPECT_EQ(block_light({t.x + 14, t.y, t.z}), 0) << "light 1 spreads no further";
    EXPECT_EQ(block_light({t.x - 7, t.y - 7, t.z}), 0);
}

TEST_F(Lighting, WaterCostsTwoLevels) {
    // Two sealed one-cell corridors along x at y 30: torch, water, water and
    // torch, water, air.
    for (std::int32_t x = -8; x <= 8; ++x)
        for (std::int32_t y = 28; y <= 32; ++y)
            for (std::int32_t z = -4; z <= 4; ++z) w.set_block(x, y, z, block::STONE);
    for (std::int32_t x = 0; x <= 4; ++x) {
        w.set_block(x, 30, -2, block::AIR);
        w.set_block(x, 30, 2, block::AIR);
    }
    w.set_block(1, 30, -2, block::WATER);
    w.set_block(2, 30, -2, block::WATER);
    w.set_block(1, 30, 2, block::WATER);
    light_all();
    place(w, {0, 30, -2}, block::TORCH);
    place(w, {0, 30, 2}, block::TORCH);
    // The cost depends on the cell being entered: two levels for water, one for air. The first
    // corridor reads 14, 12, 10, 9 and the second 14, 12, 11.
    EXPECT_EQ(block_light({1, 30, -2}), 12);
    EXPECT_EQ(block_light({2, 30, -2}), 10);
    EXPECT_EQ(block_light({3, 30, -2}), 9);
    EXPECT_EQ(block_light({1, 30, 2}), 12);
    EXPECT_EQ(block_light({2, 30, 2}), 11);
    EXPECT_EQ(block_light({0, 31, 2}), 0) << "stone blocks light";
}

TEST_F(Lighting, RemovingOneOfTwoTorchesLeavesTheOther) {
    light_all();
    World only_b;
    build(only_b);
    light_all(only_b);
    // The torches are 7 + 1 + 3 = 11 steps apart, so their light overlaps. Removing one must clear
    // its own light and then let the other fill the cells where it had been the weaker.
    BlockPos a{-3, 30, 2}, b{4, 31, -1};
    place(w, a, block::TORCH);
    place(w, b, block::TORCH);
    place(only_b, b, block::TORCH);
    place(w, a, block::AIR);
    // The other world never held the first torch, so any difference is light left behind or light
    // lost.
    for (std::int32_t x = -40; x < 40; ++x)
        for (std::int32_t y = 14; y < 50; ++y)
            for (std::int32_t z = -40; z < 40; ++z)
                ASSERT_EQ(w.block_light_at(x, y, z), only_b.block_light_at(x, y, z)) << x << "," << y << "," << z;
}

TEST_F(Lighting, OpenSkyReachesDownThroughWater) {
    for (std::int32_t y = 16; y < 40; ++y) w.set_block(5, y, 5, block::WATER);
    w.set_block(5, 40, 6, block::STONE);
    light_all();
    // Water under open sky costs sky light nothing on the way straight down, unlike the two levels
    // it costs block light.
    for (std::int32_t y = 16; y < 40; ++y) EXPECT_EQ(w.sky_light_at(5, y, 5), 15) << y;
    EXPECT_EQ(w.sky_light_at(5, 15, 5), 0) << "below the first opaque block";
    // The stone at y 40 cuts this cell off from above, so it is lit from the open column beside
    // it, one step down from 15.
    EXPECT_EQ(w.sky_light_at(5, 39, 6), 14) << "under an overhang";
}

TEST_F(Lighting, BreakingTheRoofOfACaveRelightsItsColumn) {
    // A sealed room inside column 0, roofed at y 20.
    for (std::int32_t x = 1; x <= 13; ++x)
        for (std::int32_t y = 16; y <= 20; ++y)
            for (std::int32_t z = 1; z <= 13; ++z)
                w.set_block(x, y, z, x > 1 && x < 13 && y < 20 && z > 1 && z < 13 ? block::AIR : block::STONE);
    light_all();
    EXPECT_EQ(w.sky_light_at(7, 17, 7), 0);
    place(w, {7, 20, 7}, block::AIR);
    EXPECT_EQ(w.sky_light_at(7, 17, 7), 15);
    // The cell is two steps sideways from the shaft at x 7, so 15 drops to 13.
    EXPECT_EQ(w.sky_light_at(9, 17, 7), 13);

    // A transparent block in the hole costs no sky work: the light stays.
    place(w, {7, 20, 7}, block::GLASS);
    EXPECT_EQ(w.sky_light_at(7, 17, 7), 15);
    place(w, {7, 20, 7}, block::STONE);
    EXPECT_EQ(w.sky_light_at(7, 17, 7), 0) << "the roof closed again";
    EXPECT_EQ(w.sky_light_at(9, 17, 7), 0);
}

TEST_F(Lighting, SkyLightFromANeighbourColumnSurvivesARecompute) {
    // A sealed cave spanning columns 0 and 1, open to the sky only in column 1.
    for (std::int32_t x = 2; x <= 28; ++x)
        for (std::int32_t y = 16; y <= 20; ++y)
            for (std::int32_t z = 2; z <= 10; ++z)
                w.set_block(x, y, z, x > 2 && x < 28 && y < 20 && z > 2 && z < 10 ? block::AIR : block::STONE);
    // Column 1 starts at x 16, so this hole at x 20 lies in it while the western half of the cave
    // belongs to column 0.
    w.set_block(20, 20, 6, block::AIR);
    light_all();
    // This cell is six steps from the hole, across the border. A recompute of column 0 that
    // started from its own open sky alone would lose this light.
    std::uint8_t before = w.sky_light_at(14, 17, 6);
    ASSERT_GT(before, 0) << "lit sideways from the opening next door";
    // Any opacity change in column 0 recomputes its sky.
    place(w, {3, 40, 3}, block::STONE);
    EXPECT_EQ(w.sky_light_at(14, 17, 6), before);
}

TEST_F(Lighting, ClosingACaveMouthDarkensTheCaveNextDoorToo) {
    // The same sealed cave, open to the sky only in column 0 this time.
    for (std::int32_t x = 2; x <= 28; ++x)
        for (std::int32_t y = 16; y <= 20; ++y)
            for (std::int32_t z = 2; z <= 10; ++z)
                w.set_block(x, y, z, x > 2 && x < 28 && y < 20 && z > 2 && z < 10 ? block::AIR : block::STONE);
    w.set_block(12, 20, 6, block::AIR);
    light_all();
    // Six steps from the hole at x 12, so 15 has faded to 9 on the far side of the border at x 16.
    ASSERT_EQ(w.sky_light_at(18, 17, 6), 9);
    place(w, {12, 20, 6}, block::STONE);
    // With the hole closed the cave has no source left, so the part in column 1 must go dark too,
    // although the edit was made in column 0.
    for (std::int32_t x = 3; x < 28; ++x)
        for (std::int32_t y = 16; y < 20; ++y)
            for (std::int32_t z = 3; z < 10; ++z) ASSERT_EQ(w.sky_light_at(x, y, z), 0) << x << "," << y << "," << z;
    EXPECT_EQ(w.sky_light_at(18, 30, 6), 15) << "the open sky next door is untouched";
    EXPECT_EQ(w.sky_light_at(20, 21, 1), 15);
}

// Sky light after any run of opacity changes equals the light of the same
// blocks lit from scratch, so no light is lost and none is left behind.
TEST_F(Lighting, SkyAfterEditsMatchesAFreshPass) {
    // A fixed seed makes a failing run repeatable.
    std::uint32_t rng = 12345;
    auto next = [&](std::uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so eight are dropped before
        // the remainder is taken.
        return (rng >> 8) % n;
    };
    auto random_cell = [&] {
        // x and z fall in -12 to 27 and y in 16 to 35, which keeps edits inside the loaded
        // columns, above the ground and below the roof. Braces evaluate their parts from left to
        // right, so a seed always gives the same cells.
        return BlockPos{static_cast<std::int32_t>(next(40)) - 12, 16 + static_cast<std::int32_t>(next(20)),
                        static_cast<std::int32_t>(next(40)) - 12};
    };
    // A roof over the whole area with a few holes, stones and a pond under it:
    // caves lit sideways across column borders.
    for (std::int32_t x = -16; x < 32; ++x)
        for (std::int32_t z = -16; z < 32; ++z) w.set_block(x, 36, z, block::STONE);
    auto roof_cell = [&] {
        return BlockPos{static_cast<std::int32_t>(next(40)) - 12, 36, static_cast<std::int32_t>(next(40)) - 12};
    };
    for (int i = 0; i < 30; ++i) {
        BlockPos p = roof_cell();
        w.set_block(p.x, p.y, p.z, block::AIR);
    }
    for (int i = 0; i < 900; ++i) {
        BlockPos p = random_cell();
        w.set_block(p.x, p.y, p.z, block::STONE);
    }
    // The pond covers x and z 12 to 17 and so lies across the column borders at 16.
    for (std::int32_t x = 0; x < 6; ++x)
        for (std::int32_t z = 0; z < 6; ++z) w.set_block(x + 12, 16, z + 12, block::WATER);
    light_all();

    const std::uint16_t kinds[] = {block::AIR, block::STONE, block::GLASS};
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 16; ++i) {
            // Odd steps open or close the roof and even ones change the space under it, so sources
            // as well as paths of light change.
            BlockPos p = i % 2 ? roof_cell() : random_cell();
            // Pond cells are skipped so that water stays part of the scene in all rounds.
            if (w.get_block(p.x, p.y, p.z) == block::WATER) continue;
            place(w, p, kinds[next(3)]);
        }
        World fresh;
        build(fresh);
        // Only the blocks are taken over, not the light, so the fresh world has to work out its
        // levels by itself. The comparison runs after each round, which narrows down the edit that
        // went wrong.
        for (const auto& [key, chunk] : w.chunks) fresh.chunk_or_create(key).blocks = chunk.blocks;
        light_all(fresh);
        for (std::int32_t x = -16; x < 32; ++x)
            for (std::int32_t y = 0; y < 96; ++y)
                for (std::int32_t z = -16; z < 32; ++z)
                    ASSERT_EQ(w.sky_light_at(x, y, z), fresh.sky_light_at(x, y, z))
                        << "round " << round << " at " << x << "," << y << "," << z;
    }
}

TEST_F(Lighting, AStructureSetDownAtOnceIsLitAsAFreshPass) {
    light_all();
    place(w, {-3, 16, 2}, block::TORCH);  // buried by the structure
    std::vector<lighting::BlockEdit> edits;
    // Each edit keeps the id that was there before its own write. All blocks are in place before
    // the single update call, so that call sees the finished structure and not a half-built one.
    auto set = [&](BlockPos p, std::uint16_t id) {
        edits.push_back({p, w.get_block(p.x, p.y, p.z), id});
        w.set_block(p.x, p.y, p.z, id);
    };
    set({-3, 16, 2}, block::STONE);
    // A roofed hut across a column border, partly in a chunk the store makes
    // for it, with a doorway, a window and two torches inside.
    for (std::int32_t y = 16; y <= 20; ++y)
        for (std::int32_t z = 0; z <= 5; ++z)
            for (std::int32_t x = -2; x <= 3; ++x) {
                const bool wall = x == -2 || x == 3 || z == 0 || z == 5;
                // Leaves the inside below the roof as it was, along with a doorway two cells high
                // at x 0, z 0. The layer at y 20 is filled throughout and forms the roof.
                if ((!wall && y < 20) || (x == 0 && z == 0 && y <= 17)) continue;
                set({x, y, z}, y == 18 && z == 5 && x == 1 ? block::GLASS : block::OAK_PLANKS);
            }
    set({0, 16, 2}, block::TORCH);
    set({2, 18, 4}, block::TORCH);
    lighting::update_for_block_changes(w, edits, reg);

    World fresh;
    build(fresh);
    for (const auto& [key, chunk] : w.chunks) fresh.chunk_or_create(key).blocks = chunk.blocks;
    light_all(fresh);
    for (std::int32_t x = -16; x < 32; ++x)
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t z = -16; z < 32; ++z) {
                ASSERT_EQ(w.sky_light_at(x, y, z), fresh.sky_light_at(x, y, z)) << x << "," << y << "," << z;
                ASSERT_EQ(w.block_light_at(x, y, z), fresh.block_light_at(x, y, z)) << x << "," << y << "," << z;
            }
    // The torch inside keeps its full 14, although the one buried three cells away was removed in
    // the same batch.
    EXPECT_EQ(w.block_light_at(0, 16, 2), 14);
    EXPECT_LT(w.sky_light_at(1, 17, 3), 15) << "roofed";
}

TEST_F(Lighting, AColumnLoadedLaterPullsLightAcrossTheBorder) {
    World part;
    part.mark_column_loaded(0, 0);
    part.chunk_or_create({0, 0, 0}).blocks.fill(block::STONE);
    part.chunk_or_create({1, 0, 0}).blocks.fill(block::STONE);
    lighting::run_initial_pass_for_column(part, 0, 0, reg);
    // The torch stands in the last cell of column 0, so its light would enter column 1 at the next
    // step.
    place(part, {15, 20, 8}, block::TORCH);
    EXPECT_EQ(part.get_chunk({1, 1, 0}), nullptr) << "light never builds chunks in a column not loaded";
    EXPECT_EQ(part.block_light_at(16, 20, 8), 0);

    lighting::run_initial_pass_for_column(part, 1, 0, reg);
    // The column was never marked as loaded by this test; the first pass does that itself. It also
    // pulls in the light waiting at the border: 13 at x 16, one step from the torch, and 9 at x
    // 20, five steps away.
    EXPECT_TRUE(part.is_column_loaded(1, 0));
    EXPECT_EQ(part.block_light_at(16, 20, 8), 13);
    EXPECT_EQ(part.block_light_at(20, 20, 8), 9);
}

TEST_F(Lighting, NeverCreatesChunksOutsideLoadedColumns) {
    World w2;
    w2.mark_column_loaded(0, 0);
    w2.chunk_or_create({0, 1, 0}).blocks.fill(block::AIR);
    // The blocks sit in the corners of the column, so light from the lava and the torches pushes
    // against the neighbouring columns on all four sides.
    w2.set_block(0, 16, 0, block::STONE);
    w2.set_block(15, 16, 15, block::LAVA);
    w2.set_block(0, 17, 15, block::TORCH);
    lighting::run_initial_pass_for_column(w2, 0, 0, reg);
    place(w2, {15, 18, 0}, block::TORCH);
    place(w2, {15, 40, 15}, block::STONE);
    for (const auto& [key, chunk] : w2.chunks) EXPECT_TRUE(key.x == 0 && key.z == 0) << key.x << "," << key.z;
    // Chunk levels are bounded as well: light and sky must not add any below 0 or above 5.
    for (const auto& [key, chunk] : w2.chunks) EXPECT_TRUE(key.y >= 0 && key.y < 6);
}

TEST_F(Lighting, LitAirChunkKeepsItsSky) {
    // A torch just under an absent chunk level lights into it; the chunk made
    // for that light must still read full sky.
    light_all();
    // This is y 79, the top cell of chunk level 4. The cell above it, y 80, is the first of level
    // 5 and gets light 13, which is what makes that chunk come into being.
    place(w, {3, 15 + 16 * 4, 3}, block::TORCH);
    ASSERT_NE(w.get_chunk({0, 5, 0}), nullptr);
    EXPECT_EQ(w.block_light_at(3, 80, 3), 13);
    EXPECT_EQ(w.sky_light_at(3, 80, 3), 15);
    // The top of the new chunk lies out of the torch's reach, so this reads the sky filled in for
    // the whole chunk and not just for the cells that got torch light.
    EXPECT_EQ(w.sky_light_at(9, 95, 9), 15);
}

TEST_F(Lighting, ABlockInANewChunkDoesNotDarkenTheSky) {
    light_all();
    ASSERT_EQ(w.get_chunk({0, 4, 0}), nullptr);
    place(w, {3, 70, 3}, block::GLASS);  // the store creates the chunk with no light
    // Level 4 covers y 64 to 79. The glass, a far cell at the bottom of the new chunk and the cell
    // under the glass must all still read full sky.
    EXPECT_EQ(w.sky_light_at(3, 70, 3), 15);
    EXPECT_EQ(w.sky_light_at(9, 64, 9), 15);
    EXPECT_EQ(w.sky_light_at(3, 69, 3), 15);
}

TEST_F(Lighting, SwitchingALampAndQuenchingLava) {
    light_all();
    place(w, {0, 30, 0}, block::LAMP);
    EXPECT_EQ(block_light({0, 30, 0}), 0);
    // Switching is a change of id in the same cell, so light has to appear and vanish while a
    // block stays in place.
    place(w, {0, 30, 0}, block::LAMP_LIT);
    EXPECT_EQ(block_light({0, 30, 0}), 14);
    EXPECT_EQ(block_light({1, 30, 0}), 13);
    place(w, {0, 30, 0}, block::LAMP);
    EXPECT_EQ(block_light({1, 30, 0}), 0);

    place(w, {5, 16, 5}, block::LAVA);
    // Lava gives 15, so the cell above it reads 14. Replacing it with obsidian has to take back
    // the block light and shut out the sky in one update.
    EXPECT_EQ(block_light({5, 17, 5}), 14);
    EXPECT_EQ(w.sky_light_at(5, 16, 5), 15) << "lava lets the sky through";
    place(w, {5, 16, 5}, block::OBSIDIAN);
    EXPECT_EQ(block_light({5, 17, 5}), 0);
    EXPECT_EQ(w.sky_light_at(5, 16, 5), 0) << "obsidian does not";
}

TEST_F(Lighting, EmissionTable) {
    struct Case {
        std::uint16_t id;
        std::uint8_t level;
    };
    const Case cases[] = {
        {block::LAVA, 15},        {block::FIRE, 15},        {block::TORCH, 14},
        {block::CAMPFIRE, 14},    {block::SALT_LAMP, 14},   {block::LAMP_LIT, 14},
        {block::FURNACE_LIT, 13}, {189, 12},                {204, 12},
        {205, 0},                 {block::STEAM_GENERATOR_LIT, 11},
        {block::LAMP, 0},         {block::STEAM_GENERATOR, 0}, {44, 0}, {59, 0}, {block::STONE, 0},
    };
    // Levels belong to the id alone: LAMP_LIT gives 14 and LAMP nothing, and likewise
    // STEAM_GENERATOR_LIT gives 11 and STEAM_GENERATOR nothing.
    for (const auto& c : cases) EXPECT_EQ(lighting::emission(c.id), c.level) << c.id;
}

}  // namespace
}  // namespace morvatel
