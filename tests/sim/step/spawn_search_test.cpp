// A fresh world's first spawn is on dry ground, even with a lake over the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"
#include "worldgen/biome.hpp"

using namespace morvatel;

TEST(SurfaceSpawn, ALakeOverTheOriginSendsTheSpawnToItsShore) {
    const BiomeGenerator biomes{42};
    constexpr std::int32_t LAKE = 12;  // half-width, wider than a short search
    World world;
    for (std::int32_t x = -16; x < 32; ++x)
        for (std::int32_t z = -16; z < 32; ++z) {
            const std::int32_t ground = std::max(biomes.terrain_height(x, z), 2);
            const bool lake = std::abs(x) <= LAKE && std::abs(z) <= LAKE;
            world.set_block(x, ground, z, lake ? block::SAND : block::STONE);
            if (lake)
                for (std::int32_t y = ground + 1; y <= ground + 2; ++y) world.set_block(x, y, z, block::WATER);
        }
    const auto [x, y, z] = sim::find_surface_spawn(world, biomes, 0, 0);
    EXPECT_GT(std::max(std::abs(x), std::abs(z)), LAKE) << "not in the lake";
    EXPECT_EQ(world.get_block(x, y - 1, z), block::STONE);
    EXPECT_EQ(world.get_block(x, y, z), block::AIR);
}
