/*
 * Tests terrain generation from the bottom up: first the functions that turn noise values into a
 * biome and a height, then BiomeGenerator, which applies them to coordinates under a seed, and
 * finally the separate assign_biome_whittaker and the World options. The table tests feed exact
 * thresholds and extreme numbers. The generator tests scan many cells with a fixed seed, checking
 * rules that hold in each cell and, where the choice is dithered, shares of the total. Several
 * scans also require that the wanted result turned up, so they cannot pass on nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"

namespace morvatel {
namespace {

TEST(BiomeTable, ContinentDecidesOceanAndMountainsStrictly) {
    EXPECT_EQ(biome_from_noise(-0.45, 0.0, 0.0), Biome::Forest) << "exactly -0.45 falls through";
    EXPECT_EQ(biome_from_noise(0.45, 0.0, 0.0), Biome::Forest) << "exactly 0.45 falls through";
    // The neighbouring double just beyond the limit must already count. It rounds to the same
    // float as -0.45, so the continent value has to be compared in double precision. The climate
    // values of 0.9 have no say once the continent decides.
    EXPECT_EQ(biome_from_noise(std::nextafter(-0.45, -1.0), 0.9, 0.9), Biome::Ocean);
    EXPECT_EQ(biome_from_noise(std::nextafter(0.45, 1.0), -0.9, -0.9), Biome::Mountains);
}

TEST(BiomeTable, ClimateRows) {
    struct Case {
        double t, m;
        Biome want;
    };
    // The climate limits are exact too: -0.4 is already out of the cold rows and 0.0 is already in
    // the warm ones. The tiny negative t becomes -0.0f, which is not less than zero, so it gives
    // Savanna where a truly negative t would give Plains.
    const Case cases[] = {
        {-0.5, -0.5, Biome::SnowyTundra}, {-0.5, 0.0, Biome::Taiga},      {-0.5, 0.5, Biome::Taiga},
        {-0.4, -0.5, Biome::Plains},      {-0.2, 0.0, Biome::Forest},     {-0.1, 0.3, Biome::BirchForest},
        {0.0, -0.5, Biome::Savanna},      {0.0, -0.2, Biome::Forest},     {0.0, 0.3, Biome::Jungle},
        {0.5, -0.21, Biome::Desert},      {0.5, 0.29, Biome::Savanna},    {0.7, 0.9, Biome::Jungle},
        // Thresholds are tested after rounding to float: this t rounds to 0.0f.
        {-1e-50, -0.5, Biome::Savanna},
    };
    for (const auto& c : cases)
        EXPECT_EQ(biome_from_noise(-0.45, c.t, c.m), c.want) << "t=" << c.t << " m=" << c.m;
}

TEST(BiomeTable, HeightsPerBiome) {
    struct Case {
        Biome b;
        double n;
        std::int32_t want;
    };
    // Rises and dips are scaled separately: Plains sits at 62 for zero noise, gains 8 at 1.0 and
    // loses 32 at -1.0.
    const Case cases[] = {
        {Biome::Plains, 1.0, 70},       {Biome::Plains, -1.0, 30},     {Biome::Plains, 0.0, 62},
        {Biome::Savanna, -0.1, 59},     {Biome::Forest, 1.0, 72},      {Biome::BirchForest, -1.0, 22},
        {Biome::Taiga, 0.5, 68},        {Biome::Jungle, 1.0, 81},      {Biome::Jungle, -1.0, 11},
        {Biome::SnowyTundra, -0.5, 50}, {Biome::Desert, -0.99, 57},    {Biome::Desert, 1.0, 68},
        {Biome::Mountains, 1.0, 102},   {Biome::Mountains, -0.5, 57},  {Biome::Ocean, -1.0, 49},
        {Biome::Ocean, 0.3, 55},
    };
    for (const auto& c : cases) EXPECT_EQ(height_from_noise(c.b, c.n), c.want) << biome_name(c.b) << " n=" << c.n;
    EXPECT_EQ(height_from_noise(Biome::Desert, std::nan("")), 62);
    // Converting a double beyond the int32_t range is undefined in C++, so the height must be
    // limited before the cast.
    EXPECT_EQ(height_from_noise(Biome::Plains, 1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_LT(height_from_noise(Biome::Mountains, -1e30), -2'000'000'000) << "saturates, never wraps";
}

TEST(BiomeTable, HeightNoiseWeights) {
    // The weights add up to 1, so three inputs between -1 and 1 give a result in the same range,
    // which the height table expects.
    EXPECT_DOUBLE_EQ(height_noise(1.0, 0.0, 0.0), 0.6);
    EXPECT_DOUBLE_EQ(height_noise(0.0, 1.0, 0.0), 0.3);
    EXPECT_DOUBLE_EQ(height_noise(0.0, 0.0, 1.0), 0.1);
}

TEST(BiomeGenerator, HeightFollowsItsBiome) {
    BiomeGenerator g(42);
    std::set<Biome> seen;
    for (std::int32_t x = -3000; x < 3000; x += 97) {
        for (std::int32_t z = -3000; z < 3000; z += 89) {
            Biome b = g.biome_at(x, z);
            seen.insert(b);
            std::int32_t h = g.terrain_height(x, z);
            // terrain_height_in takes a biome already known to the caller, and must give the same
            // height as the call that finds the biome itself.
            EXPECT_EQ(h, g.terrain_height_in(b, x, z));
            if (b == Biome::Plains) {
                // These are the Plains heights at noise -1 and 1.
                EXPECT_GE(h, 30);
                EXPECT_LE(h, 70);
            }
        }
    }
    EXPECT_EQ(seen.size(), 10u) << "a 6000-block square shows every biome";
}

TEST(BiomeGenerator, DeepZoneBorderIsDithered) {
    BiomeGenerator g(5);
    // Share of a 64 by 64 layer that counts as deep, 4096 cells in all.
    auto deep_share = [&](std::int32_t y) {
        int deep = 0;
        for (std::int32_t x = 0; x < 64; ++x)
            for (std::int32_t z = 0; z < 64; ++z) deep += g.is_deep(x, y, z);
        return deep / 4096.0;
    };
    EXPECT_EQ(deep_share(21), 1.0);
    EXPECT_EQ(deep_share(22), 1.0);
    // The share falls by an eighth per layer, (30 - y) / 8, from all at y 22 to none at y 30. So
    // 23 gives 7/8 and 29 gives 1/8. The tolerance is for the per-cell dither; the layers outside
    // the border have none and are compared exactly.
    EXPECT_NEAR(deep_share(23), 0.875, 0.03);
    EXPECT_NEAR(deep_share(29), 0.125, 0.03);
    EXPECT_EQ(deep_share(30), 0.0);
}

TEST(BiomeGenerator, DeepRockMixChoosesKinds) {
    struct Case {
        float mix;
        std::set<std::uint16_t> kinds;
    };
    // The rows fit four kinds spread evenly over a mix of 0 to 1, with neighbours blended in
    // between. 0.5 falls midway between the middle two, and 0.75 a quarter of the way from the
    // third to the fourth. Values below 0 act like 0.
    const Case cases[] = {
        {0.0f, {block::PURE_DEEPSLATE}},
        {-3.0f, {block::PURE_DEEPSLATE}},
        {1.0f, {block::PURE_DEEPSLATE_FAT}},
        {0.5f, {block::PURE_DEEPSLATE_THIN, block::PURE_DEEPSLATE_HEALTHY}},
        {0.75f, {block::PURE_DEEPSLATE_HEALTHY, block::PURE_DEEPSLATE_FAT}},
    };
    for (const auto& c : cases) {
        BiomeGenerator g(9);
        g.deep_rock_mix = c.mix;
        std::set<std::uint16_t> kinds;
        int first = 0, total = 0;
        for (std::int32_t x = 0; x < 40; ++x)
            for (std::int32_t z = 0; z < 40; ++z) {
                // y = 10 is below the dithered border, so each cell is deep rock and the mix alone
                // decides its kind.
                std::uint16_t id = g.base_rock_at(x, 10, z);
                kinds.insert(id);
                // std::set sorts by id, so begin() is the kind with the lower id, whose share is
                // checked below.
                first += id == *c.kinds.begin();
                ++total;
            }
        EXPECT_EQ(kinds, c.kinds) << "mix " << c.mix;
        if (c.mix == 0.5f) {
            EXPECT_NEAR(first / double(total), 0.5, 0.05);
        }
        if (c.mix == 0.75f) {
            EXPECT_NEAR(first / double(total), 0.75, 0.05);
        }
    }
}

TEST(BiomeGenerator, RockAndOresAgreeOnDepth) {
    BiomeGenerator g(77);
    bool saw_diamond = false;
    for (std::int32_t x = 0; x < 48; ++x) {
        for (std::int32_t z = 0; z < 48; ++z) {
            for (std::int32_t y = 1; y < 62; ++y) {
                auto ore = g.ore_at(x, y, z);
                if (!ore) continue;
                bool deep = g.is_deep(x, y, z);
                std::uint16_t rock = g.base_rock_at(x, y, z);
                bool deep_rock = rock != block::STONE && rock != block::ROCK_SALT;
                // The rock and the ore in a cell must follow the same is_deep answer, even at y 23
                // to 29 where it varies from cell to cell. Otherwise a deepslate ore could sit in
                // plain stone.
                EXPECT_EQ(deep, deep_rock);
                switch (*ore) {
                    case block::DEEPSLATE_DIAMOND_ORE:
                        saw_diamond = true;
                        EXPECT_LE(y, 14);
                        break;
                    case block::DEEPSLATE_IRON_ORE:
                    case block::DEEPSLATE_COAL_ORE: EXPECT_TRUE(deep) << y; break;
                    case block::IRON_ORE:
                    case block::COAL_ORE: EXPECT_FALSE(deep) << y; break;
                    case block::MAGNESIUM_ORE:
                    case block::BRIMSTONE:
                        EXPECT_GE(y, 30);
                        EXPECT_LE(y, 47);
                        break;
                    case block::NITRE_ORE:
                        EXPECT_GE(y, 30);
                        EXPECT_LE(y, 61);
                        break;
                    // An ore without a rule above fails the test, so a new kind needs its own case
                    // here.
                    default: ADD_FAILURE() << "unexpected ore " << *ore;
                }
                if (*ore == block::IRON_ORE || *ore == block::DEEPSLATE_IRON_ORE) {
                    EXPECT_LE(y, 49);
                }
            }
        }
    }
    EXPECT_TRUE(saw_diamond);
}

TEST(BiomeGenerator, RockSaltOnlyInDesertAndMountainGroundFromY60) {
    BiomeGenerator g(42);
    int salt = 0;
    for (std::int32_t x = -2000; x < 2000; x += 7) {
        for (std::int32_t z = -600; z < 600; z += 13) {
            // The scan goes above the highest mountain, 102, so it also covers cells over the
            // ground, where salt must not appear.
            for (std::int32_t y = 0; y < 110; y += 1) {
                if (g.base_rock_at(x, y, z) != block::ROCK_SALT) continue;
                ++salt;
                Biome b = g.biome_at(x, z);
                EXPECT_TRUE(b == Biome::Desert || b == Biome::Mountains) << biome_name(b);
                EXPECT_GE(y, 60);
                EXPECT_LE(y, g.terrain_height(x, z));
            }
        }
    }
    // Without this the test would pass if no salt were ever generated.
    EXPECT_GT(salt, 0);
}

TEST(Whittaker, NeverOceanOrMountainsAndFixedPerPlace) {
    std::set<Biome> seen;
    for (std::int32_t x = -500; x < 500; x += 7)
        for (std::int32_t z = -500; z < 500; z += 11) {
            Biome b = assign_biome_whittaker(x, z, 4242);
            seen.insert(b);
            ASSERT_NE(b, Biome::Ocean);
            ASSERT_NE(b, Biome::Mountains);
        }
    // Eight is the ten biomes less the two ruled out above.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(assign_biome_whittaker(-17, 33, 99), assign_biome_whittaker(-17, 33, 99));
}

TEST(WorldOptions, DefaultsKeptByClearAndTimeLock) {
    World w;
    EXPECT_EQ(w.world_type, "normal");
    EXPECT_EQ(w.ground, "grass");
    EXPECT_EQ(w.water_depth, 3);
    EXPECT_EQ(w.time_lock, "cycle");
    EXPECT_FALSE(w.is_workshop);
    EXPECT_TRUE(w.mobs_enabled);
    EXPECT_FALSE(w.keep_inventory);

    // Each option is moved off its default first, so that a reset by clear would be noticed.
    w.world_type = "flat";
    w.ground = "sand";
    w.water_depth = 7;
    w.time_lock = "day";
    w.is_workshop = true;
    w.mobs_enabled = false;
    w.keep_inventory = true;
    w.clear();
    EXPECT_EQ(w.world_type, "flat");
    EXPECT_EQ(w.ground, "sand");
    EXPECT_EQ(w.water_depth, 7);
    EXPECT_EQ(w.time_lock, "day");
    EXPECT_TRUE(w.is_workshop);
    EXPECT_FALSE(w.mobs_enabled);
    EXPECT_TRUE(w.keep_inventory);

    EXPECT_EQ(effective_world_time("night", 7000), 0u);
    EXPECT_EQ(effective_world_time("day", 7000), 12000u);
    EXPECT_EQ(effective_world_time("cycle", 7000), 7000u);
    EXPECT_EQ(effective_world_time("Night", 7000), 7000u);
}

}  // namespace
}  // namespace morvatel
