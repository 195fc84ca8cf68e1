/*
 * Drives the particle and weather effects with made-up frame times and checks what is left in the
 * game state. Each frame turns the time since the last update into a capped step, which then ages
 * particles, moves the weather timer and fades the lightning flash. Most scenes share a rainy,
 * empty world whose clock moves only when a test asks for a frame.
 */
#include <gtest/gtest.h>

#include "app/frame_effects.hpp"
#include "app/game_state.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(FrameEffects, HashRandomMatchesKnownValues) {
    EXPECT_EQ(frame_effects::u(1, 0), 0.5872802734375f);
    EXPECT_EQ(frame_effects::u(0, 1), -0.63348388671875f);
}

TEST(FrameEffects, FrameTimeIsCappedAndNeverNegative) {
    auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    EXPECT_FLOAT_EQ(frame_effects::take_dt(last, t0 + 5s), 0.1f);
    EXPECT_FLOAT_EQ(frame_effects::take_dt(last, t0), 0.0f);
    // The stored time follows the clock even when it steps back, so the next frame is measured
    // from the new reading.
    EXPECT_EQ(last, t0);
}

// An empty world with player 1 standing high up, raining.
struct RainyWorld {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    RainyWorld() {
        gs->mode = PlayingMode{};
        gs->sim.world.clear();
        gs->players.slots[0].position = {8.5f, 70, 8.5f};
        gs->sim.weather.rain_until = 1'000'000;
        gs->sim.clock.tick_count = 10;
        // Without this the first frame's length would not be the step the test passes in.
        gs->display.frame_effects.last_update = now;
    }
    void frame(std::chrono::milliseconds step) {
        now += step;
        frame_effects::run(*gs, now);
    }
};

TEST(FrameEffects, RainStopsAboveARoof) {
    RainyWorld w;
    EXPECT_FLOAT_EQ(frame_effects::ground_floor(w.gs->sim, 3.5f, 90.f, 3.5f), 10.0f);  // nothing below: 80 down
    // A roof 5 blocks over the head: the drops above it stop 1.05 over its top.
    for (std::int32_t x = -8; x <= 24; ++x)
        for (std::int32_t z = -8; z <= 24; ++z) w.gs->sim.world.set_block(x, 76, z, block::STONE);
    EXPECT_FLOAT_EQ(frame_effects::ground_floor(w.gs->sim, 3.5f, 80.9f, 3.5f), 77.05f);
    w.frame(100ms);
    w.frame(100ms);  // the 0.15 s weather clock has run out
    std::size_t streaks = 0;
    for (const auto& p : w.gs->display.frame_effects.particles.particle_list) {
        if (p.tex_layer != 455) continue;
        ++streaks;
        // The roof's blocks run from -8 to 24, so it covers positions up to but not including 25.
        // Streaks beyond it have no roof to stop them and are only counted.
        if (p.position[0] >= -8 && p.position[0] < 25 && p.position[2] >= -8 && p.position[2] < 25) {
            EXPECT_FLOAT_EQ(p.floor_y, 77.05f);
        }
    }
    EXPECT_GT(streaks, 0u);  // those that fell to the roof in this frame are gone
}

TEST(FrameEffects, OffRunsNoEmitterButTheFlashFades) {
    RainyWorld w;
    w.gs->display.settings.particles = ParticleLevel::Off;
    w.gs->display.frame_effects.particles.particle_list.resize(5);
    w.gs->sim.weather.lightning_flash = 1.0f;
    w.frame(200ms);
    EXPECT_TRUE(w.gs->display.frame_effects.particles.particle_list.empty());
    EXPECT_TRUE(w.gs->display.frame_effects.instances.empty());
    // The 200 ms frame counts as 0.1 s, in which the flash loses 0.35 of its full 1.0.
    EXPECT_NEAR(w.gs->sim.weather.lightning_flash, 0.65f, 1e-5f);
}

TEST(FrameEffects, AStallAdvancesByATenthOfASecond) {
    RainyWorld w;
    w.frame(100ms);
    w.frame(100ms);  // the first emission
    ASSERT_FALSE(w.gs->display.frame_effects.particles.particle_list.empty());
    float y0 = w.gs->display.frame_effects.particles.particle_list[0].position[1];
    float life0 = w.gs->display.frame_effects.particles.particle_list[0].life;
    w.gs->display.settings.particles = ParticleLevel::Full;
    // From zero, the capped 0.1 s stays short of the 0.15 s emission time, so the final timer
    // value shows the step itself. The same step costs the drop 0.1 of life and 2.2 of height,
    // where five full seconds would take far more.
    w.gs->display.frame_effects.weather_timer = 0;
    w.frame(5000ms);
    const auto& p = w.gs->display.frame_effects.particles.particle_list[0];
    EXPECT_NEAR(p.life, life0 - 0.1f, 1e-5f);
    EXPECT_NEAR(p.position[1], y0 - 2.2f, 1e-3f);
    EXPECT_NEAR(w.gs->display.frame_effects.weather_timer, 0.1f, 1e-6f);
}

TEST(FrameEffects, ReducedBudgetCapsTheList) {
    RainyWorld w;
    w.gs->display.settings.particles = ParticleLevel::Reduced;
    // Every 150 ms frame is cut to 0.1 s, so this is 20 s of rain, not 30. The lower bound below
    // keeps a nearly empty list from passing as a capped one.
    for (int i = 0; i < 200; ++i) w.frame(150ms);
    EXPECT_LE(w.gs->display.frame_effects.particles.particle_list.size(), 512u);
    EXPECT_GT(w.gs->display.frame_effects.particles.particle_list.size(), 100u);
}

}  // namespace
}  // namespace morvatel
