/*
 * Sets off blasts in small worlds and checks which blocks go, which kegs are lit and how much
 * damage reaches a target. resolve_blast changes the world it is given and also reports destroyed
 * and ignited positions, so the tests compare both the report and the blocks left behind. Columns
 * are marked loaded before any blocks are placed, and blast_damage is tested separately on rays
 * with varying cover.
 */
#include <gtest/gtest.h>

#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "worldgen/blast.hpp"

using namespace morvatel;

namespace {

constexpr std::int32_t BY = 40;

// A 9 x 9 x 9 block of stone around (0, BY, 0), a keg at its centre.
World stone_field() {
    World w;
    // The stone runs from -4 to 4 on x and z, across the chunk border at 0, so four columns are
    // needed.
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
    for (int x = -4; x <= 4; ++x)
        for (int y = -4; y <= 4; ++y)
            for (int z = -4; z <= 4; ++z) w.set_block(x, BY + y, z, block::STONE);
    w.set_block(0, BY, 0, block::BLASTING_KEG);
    return w;
}

}  // namespace

TEST(Blast, TakesTheStoneSphereButNotHardBlocks) {
    World w = stone_field();
    auto r = resolve_blast(w, {0, BY, 0}, KEG_BLAST_RADIUS, KEG_BLAST_POWER);
    // 257 is the number of cells whose offsets satisfy dx² + dy² + dz² <= 16, the centre included.
    // Offset (4, 0, 1) gives 17 and stays.
    EXPECT_EQ(r.destroyed.size(), 257u);
    EXPECT_EQ(w.get_block(0, BY, 0), block::AIR) << "the keg itself goes";
    EXPECT_EQ(w.get_block(4, BY, 1), block::STONE) << "outside the sphere";

    World h = stone_field();
    h.set_block(2, BY, 0, block::DIAMOND_BLOCK);
    h.set_block(0, BY - 3, 0, block::BEDROCK);
    h.set_block(0, BY, 3, block::BLASTING_KEG);
    r = resolve_blast(h, {0, BY, 0}, KEG_BLAST_RADIUS, KEG_BLAST_POWER);
    // The diamond block and bedrock resist, and the second keg is lit instead of destroyed: 257 -
    // 3 = 254.
    EXPECT_EQ(r.destroyed.size(), 254u);
    EXPECT_EQ(h.get_block(2, BY, 0), block::DIAMOND_BLOCK);
    EXPECT_EQ(h.get_block(0, BY - 3, 0), block::BEDROCK);
    EXPECT_EQ(r.ignited, (std::vector<BlockPos>{BlockPos{0, BY, 3}}));
    ASSERT_NE(h.power_device_at({0, BY, 3}), nullptr);
    EXPECT_EQ(h.power_device_at({0, BY, 3})->timer, 10);
    EXPECT_EQ(h.power_device_at({0, BY, 3})->facing, Facing::Up);
}

TEST(Blast, TakesBothHalvesOfADoor) {
    // One half inside the sphere, the other just beyond its edge.
    struct Case {
        const char* name;
        std::int32_t lower_y;
    };
    // In the first case the lower half is 4 away and the upper 5; in the second the upper is 4
    // away and the lower 5.
    const Case cases[] = {{"lower half hit", BY + 4}, {"upper half hit", BY - 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
        w.set_block(0, BY, 0, block::BLASTING_KEG);
        w.set_block(0, c.lower_y, 0, block::OAK_DOOR);
        w.set_block(0, c.lower_y + 1, 0, block::OAK_DOOR);
        w.set_meta({0, c.lower_y + 1, 0}, META_UPPER);
        auto r = resolve_blast(w, {0, BY, 0}, KEG_BLAST_RADIUS, KEG_BLAST_POWER);
        EXPECT_EQ(w.get_block(0, c.lower_y, 0), block::AIR);
        EXPECT_EQ(w.get_block(0, c.lower_y + 1, 0), block::AIR);
        EXPECT_EQ(w.meta_at({0, c.lower_y + 1, 0}), 0);
        EXPECT_EQ(r.destroyed.size(), 3u) << "the keg and each half once";
    }
}

TEST(Blast, NeverCreatesChunks) {
    World w;
    w.mark_column_loaded(0, 0);
    w.set_block(1, 10, 1, block::BLASTING_KEG);
    // The sphere reaches x = -3, in a column with no chunk, which must stay that way.
    auto r = resolve_blast(w, {1, 10, 1}, KEG_BLAST_RADIUS, KEG_BLAST_POWER);
    EXPECT_EQ(r.destroyed.size(), 1u);
    EXPECT_EQ(w.chunks.size(), 1u);
}

TEST(Blast, DamageFallsWithDistanceAndStone) {
    BlockRegistry reg;
    // Target 2 blocks along +x: the samples fall in cells x = 0 (1), 1 (4), 2 (2).
    struct Case {
        std::vector<int> stone_x;
        float damage;
    };
    // At 2 blocks of a radius of 4, half of 12 is left: 6. Each of the seven samples in stone then
    // takes off a tenth: three blocked leave 4.2, and seven leave 1.8.
    for (const auto& [stone_x, damage] : {Case{{}, 6.0f}, Case{{0, 2}, 4.2f}, Case{{0, 1, 2}, 1.8f}}) {
        World w;
        w.mark_column_loaded(0, 0);
        for (int x : stone_x) w.set_block(x, BY, 0, block::STONE);
        EXPECT_NEAR(blast_damage(w, reg, {0.5f, BY + 0.5f, 0.5f}, {2.5f, BY + 0.5f, 0.5f}, 4.0f, 12.0f), damage, 1e-4f)
            << stone_x.size();
    }
    World open;
    // A target at exactly the radius takes nothing.
    EXPECT_EQ(blast_damage(open, reg, {0.5f, BY + 0.5f, 0.5f}, {4.5f, BY + 0.5f, 0.5f}, 4.0f, 12.0f), 0.0f);
}
