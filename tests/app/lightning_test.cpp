#include <gtest/gtest.h>

#include <algorithm>

#include "app/game_state.hpp"
#include "sim/lightning.hpp"

namespace morvatel {
namespace {

// The first thundery tick whose roll strikes.
std::uint64_t striking_tick() {
    for (std::uint64_t t = 160;; t += 160)
        if (((t * 0xC4CEB9FE1A85EC53ull) >> 31) % 100 < 55) return t;
}

TEST(Lightning, StrikeOverAnEmptyColumnLandsAtOne) {
    auto gs = GameState::create(nullptr);
    gs->sim.world.clear();
    gs->slots[0].position = {0.5f, 60, 0.5f};
    gs->sim.weather.thunder_until = gs->sim.weather.rain_until = 1'000'000;
    gs->sim.clock.tick_count = striking_tick() - 1;
    gs->tick();
    EXPECT_FLOAT_EQ(gs->sim.weather.lightning_flash, 1.0f);
    const auto& list = gs->frame_effects.particles.particle_list;
    ASSERT_EQ(list.size(), 40u);
    auto lowest = std::min_element(list.begin(), list.end(),
                                   [](const auto& a, const auto& b) { return a.position[1] < b.position[1]; });
    EXPECT_FLOAT_EQ(lowest->position[1], 1.0f);

    sim::Strike s{3, -7, 0, 99};
    auto hit = sim::apply_strike(gs->sim, s);
    EXPECT_EQ(hit.bolt_base, (BlockPos{3, 1, -7}));
}

}  // namespace
}  // namespace morvatel
