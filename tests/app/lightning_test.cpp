/*
 * Forces lightning by setting the clock one tick before a roll that strikes, then runs a single
 * game tick and inspects the result. One test strikes an empty world and looks at the flash, the
 * particles and the bolt's base; the other strikes a leaf canopy and follows the fire through the
 * world, the change list, the light and the remesh queue.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/game_state.hpp"
#include "sim/blocks/lightning.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// The first thundery tick whose roll strikes.
std::uint64_t striking_tick() {
    // Only multiples of 160 are tried, and the product wraps at 64 bits. The tests depend on the
    // simulation making the same roll.
    for (std::uint64_t t = 160;; t += 160)
        if (((t * 0xC4CEB9FE1A85EC53ull) >> 31) % 100 < 55) return t;
}

TEST(Lightning, StrikeOverAnEmptyColumnLandsAtOne) {
    auto gs = GameState::create(nullptr);
    gs->sim.world.clear();
    gs->players.slots[0].position = {0.5f, 60, 0.5f};
    gs->sim.weather.thunder_until = gs->sim.weather.rain_until = 1'000'000;
    gs->sim.clock.tick_count = striking_tick() - 1;
    gs->tick();
    EXPECT_FLOAT_EQ(gs->sim.weather.lightning_flash, 1.0f);
    const auto& list = gs->display.frame_effects.particles.particle_list;
    ASSERT_EQ(list.size(), 40u);
    // The size check above guarantees a non-empty list, so the iterator can be dereferenced.
    auto lowest = std::min_element(list.begin(), list.end(),
                                   [](const auto& a, const auto& b) { return a.position[1] < b.position[1]; });
    EXPECT_FLOAT_EQ(lowest->position[1], 1.0f);

    // The first two values are x and z; with no block in the column the base falls back to y 1.
    sim::Strike s{3, -7, 0, 99};
    auto hit = sim::apply_strike(gs->sim, s);
    EXPECT_EQ(hit.bolt_base, (BlockPos{3, 1, -7}));
}

TEST(Lightning, StrikeOnATreeSetsItAlight) {
    auto gs = GameState::create(nullptr);
    gs->sim.world.clear();
    gs->players.slots[0].position = {0.5f, 70, 0.5f};
    // A canopy of leaves wherever the bolt may land.
    for (std::int32_t x = -26; x <= 26; ++x)
        for (std::int32_t z = -26; z <= 26; ++z) {
            gs->sim.world.set_block(x, 60, z, block::OAK_LEAVES);
            gs->sim.world.mark_column_loaded(x >> 4, z >> 4);
        }
    gs->sim.weather.thunder_until = gs->sim.weather.rain_until = 1'000'000;
    gs->sim.clock.tick_count = striking_tick() - 1;
    // Setup edits are cleared so that any fire found comes from this tick.
    gs->sim.changes.clear();
    gs->tick();
    auto fire = std::find_if(gs->sim.changes.begin(), gs->sim.changes.end(),
                             [](const BlockChange& c) { return c.new_block == block::FIRE; });
    ASSERT_NE(fire, gs->sim.changes.end());
    // Fire sits in the cell above the leaves at y 60.
    EXPECT_EQ(fire->y, 61);
    EXPECT_EQ(gs->sim.world.get_block(fire->x, 61, fire->z), block::FIRE);
    EXPECT_TRUE(gs->sim.fire.burning.contains(BlockPos{fire->x, 61, fire->z}));
    EXPECT_GT(gs->sim.world.block_light_at(fire->x, 61, fire->z), 0);  // relit around the flame
    EXPECT_TRUE(gs->streaming.remesh_chunks.contains(chunk_key_of(fire->x, 61, fire->z)));
}

}  // namespace
}  // namespace morvatel
