/*
 * Checks the ride's movement one step at a time: each test passes a speed, a heading and a wish
 * into step and reads the new state from the returned RideStep. The tests carry no state between
 * calls, so a longer run feeds the returned speed into the next step. Turns are compared as angles
 * rather than components, which makes the limit per step directly visible.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "entities/virurare_ride.hpp"

namespace morvatel {
namespace {

using virurare_ride::RideStep;

constexpr float DT = 0.05f;

RideStep forward(float speed, float hx = 1.0f, float hz = 0.0f) {
    return virurare_ride::step(speed, false, false, hx, hz, 1.0f, 0.0f, DT);
}

float turned(const RideStep& r) { return std::atan2(r.heading_z, r.heading_x); }

TEST(VirurareRide, WindsUpToTopSpeedAndBrakesWithoutInput) {
    EXPECT_FLOAT_EQ(forward(0.0f).speed, 5.35f) << "the first step jumps to a run";
    // The speed gains 0.35 a step after the first, so step 39 gives 18.65 and step 40 gives 5.35 +
    // 39 * 0.35 = 19.0.
    float speed = 0.0f;
    for (int i = 0; i < 39; ++i) speed = forward(speed).speed;
    EXPECT_LT(speed, 19.0f);
    speed = forward(speed).speed;
    EXPECT_FLOAT_EQ(speed, 19.0f);
    EXPECT_FLOAT_EQ(forward(speed).speed, 19.0f) << "stays at top speed";

    RideStep idle = virurare_ride::step(19.0f, false, false, 1.0f, 0.0f, 0.0f, 0.0f, DT);
    EXPECT_FLOAT_EQ(idle.speed, 18.2f);
    EXPECT_FLOAT_EQ(idle.heading_x, 1.0f) << "no wish keeps the heading";
    EXPECT_FLOAT_EQ(idle.velocity_x, 18.2f);
    // Braking takes 0.8 per step, so 0.5 has to stop at 0 and not turn negative.
    EXPECT_FLOAT_EQ(virurare_ride::step(0.5f, false, false, 1.0f, 0.0f, 0.0f, 0.0f, DT).speed, 0.0f);
}

TEST(VirurareRide, FirstWishSetsTheHeadingAtOnce) {
    RideStep r = virurare_ride::step(0.0f, false, false, 0.0f, 0.0f, 0.0f, -3.0f, DT);
    EXPECT_FLOAT_EQ(r.heading_x, 0.0f);
    EXPECT_FLOAT_EQ(r.heading_z, -1.0f);
    EXPECT_FLOAT_EQ(r.velocity_z, -5.35f);
    // A NaN wish counts as no wish. A NaN that reached the velocity would fail both comparisons
    // with 0.
    RideStep none = virurare_ride::step(3.0f, false, false, 0.0f, 0.0f, NAN, 0.0f, DT);
    EXPECT_EQ(none.velocity_x, 0.0f) << "no direction, no motion";
    EXPECT_EQ(none.velocity_z, 0.0f);
}

// A wish straight behind the heading turns by the rate's limit only.
TEST(VirurareRide, TurnsSlowerTheFasterItRuns) {
    struct Case {
        float speed;
        bool drift;
        float limit;
    };
    // The limit falls evenly from 0.45 at rest to 0.11 at 19, hence 0.28 at 9.5; drifting at 9.5
    // already has the 0.11 limit.
    for (Case c : {Case{19.0f, false, 0.11f}, Case{0.0f, false, 0.45f}, Case{9.5f, true, 0.11f},
                   Case{9.5f, false, 0.28f}}) {
        // The 0.001 in z decides the side of the turn, which an exactly opposite wish would leave
        // open.
        RideStep r = virurare_ride::step(c.speed, c.drift, false, 1.0f, 0.0f, -1.0f, 0.001f, DT);
        EXPECT_NEAR(turned(r), c.limit, 1e-5f) << c.speed << " drift " << c.drift;
    }
    RideStep small = virurare_ride::step(19.0f, false, false, 1.0f, 0.0f, 1.0f, 0.05f, DT);
    EXPECT_NEAR(turned(small), std::atan2(0.05f, 1.0f), 1e-5f) << "a small turn is taken whole";
    // The two angles are about 3.1316 and -3.1316, only 0.02 apart across the back. Subtracting
    // them without wrapping would turn the long way and end near 3.02.
    RideStep wrap = virurare_ride::step(19.0f, false, false, -1.0f, 0.01f, -1.0f, -0.01f, DT);
    EXPECT_NEAR(std::abs(turned(wrap)), 3.1316f, 1e-3f) << "turns the short way across the back";
}

TEST(VirurareRide, OnlyAFastBirdSkimsWater) {
    struct Case {
        float speed;
        bool water;
        bool skim, sink;
    };
    // A time step of 0 leaves the speed as it came.
    for (Case c : {Case{14.0f, true, true, false}, Case{13.99f, true, false, true}, Case{19.0f, false, false, false},
                   Case{0.0f, true, false, true}}) {
        RideStep r = virurare_ride::step(c.speed, false, c.water, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(r.skim, c.skim) << c.speed;
        EXPECT_EQ(r.sink, c.sink) << c.speed;
    }
    // The speed after the step decides: 13.7 + 0.35 = 14.05.
    EXPECT_TRUE(virurare_ride::step(13.7f, false, true, 1.0f, 0.0f, 1.0f, 0.0f, DT).skim) << "winding up past 14";
}

}  // namespace
}  // namespace morvatel
