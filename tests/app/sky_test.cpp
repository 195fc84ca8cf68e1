/*
 * Pins the sky's values at fixed inputs: light and clear colour by mode, time and flash, fog
 * distances by render distance, and the fade of a lightning flash. The fade runs as a frame loop
 * would: effects_dt turns clock readings into a step, and fade_lightning takes that step's share
 * off the flash. The clock is moved on by hand, so no test waits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/sky.hpp"

namespace morvatel {
namespace {

TEST(Sky, LightAndFogTables) {
    auto day = compute_sky_light("day", 3, 0);
    EXPECT_NEAR(day.sky_factor, 1.0f, 1e-5);
    EXPECT_NEAR(day.clear_colour[0], 0.53f, 1e-5);
    EXPECT_NEAR(day.clear_colour[1], 0.72f, 1e-5);
    EXPECT_NEAR(day.clear_colour[2], 0.90f, 1e-5);
    // sun_dir has unit length: the squares 0.25, 1 and 0.09 sum to 1.34, and its root divides each
    // part.
    float n = std::sqrt(0.25f + 1.0f + 0.09f);
    EXPECT_NEAR(day.sun_dir[0], -0.5f / n, 1e-4);
    EXPECT_NEAR(day.sun_dir[1], 1.0f / n, 1e-4);

    auto night = compute_sky_light("night", 9000, 0);
    EXPECT_NEAR(night.daylight, 0.0f, 1e-6);
    EXPECT_NEAR(night.sky_factor, 0.05f, 1e-6);
    EXPECT_NEAR(night.clear_colour[0], 0.036f, 1e-5);
    EXPECT_NEAR(night.clear_colour[1], 0.0455f, 1e-5);
    EXPECT_NEAR(night.clear_colour[2], 0.0925f, 1e-5);

    auto flash = compute_sky_light("cycle", 12000, 1.0f);
    EXPECT_NEAR(flash.sky_factor, 1.4f, 1e-5);
    EXPECT_EQ(flash.clear_colour, (std::array<float, 3>{1, 1, 1}));

    // The second value is the render distance times 16 and the first lies 32 nearer: 4 gives 64
    // and 32.
    EXPECT_EQ(fog_distances(true, 4), (std::array<float, 4>{32, 64, 24, 56}));
    EXPECT_EQ(fog_distances(true, 16), (std::array<float, 4>{224, 256, 168, 224}));
    EXPECT_EQ(fog_distances(false, 8)[0], 1.0e9f);
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(Sky, LightningFlashFadesBackToTheSkyColour) {
    auto t = std::chrono::steady_clock::now();
    auto last = t;
    float flash = 1.0f;
    const auto calm = compute_sky_light("cycle", 12000, 0).clear_colour;
    ASSERT_NE(compute_sky_light("cycle", 12000, flash).clear_colour, calm);
    // 60 frames a second: gone after 1 / 3.5 s, i.e. within 18 frames.
    int frames = 0;
    while (flash > 0 && frames < 100) {
        t += 16667us;
        flash = fade_lightning(flash, effects_dt(last, t));
        ++frames;
    }
    // Each frame takes about 0.0583 off, so 17 frames leave 0.008 and the 18th stops at zero.
    EXPECT_EQ(frames, 18);
    EXPECT_EQ(compute_sky_light("cycle", 12000, flash).clear_colour, calm);

    // A stall of seconds counts as 0.1 s; a clock that runs back as none.
    EXPECT_FLOAT_EQ(effects_dt(last, t + 5s), 0.1f);
    // last moves to the new reading even when the step was capped.
    EXPECT_EQ(last, t + 5s);
    EXPECT_FLOAT_EQ(effects_dt(last, t), 0.0f);
    EXPECT_FLOAT_EQ(fade_lightning(1.0f, 0.1f), 0.65f);
    EXPECT_FLOAT_EQ(fade_lightning(0.2f, 0.1f), 0.0f);
}

}  // namespace
}  // namespace morvatel
