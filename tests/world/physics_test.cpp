/*
 * Steps a Player through small hand-built worlds and compares position and velocity with figures
 * worked out from the movement constants; one test checks the clamp to the world's reach directly.
 * A test lays out blocks, places a body with standing_at or Player::spawn_at, then has run repeat
 * one intent, mode and yaw for a number of ticks. Worlds and players are local to their test, so
 * the const block registry is the one object shared between them. Heights are measured at the
 * feet. Exact comparisons mark values the step must land on precisely, near ones allow for
 * accumulated rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// The function-local static is built on first use and then shared, so the registry is not rebuilt
// for each tick that run makes.
const BlockRegistry& registry() {
    static const BlockRegistry r;
    return r;
}

constexpr float FLOOR_TOP = 11.0f;  // stone floor at y = 10

// The floor is a square of 2r + 1 blocks a side, 49 by default, centred on the origin. Long walks
// have to fit on it: 150 ticks from z = 20.5 cover about 30 blocks and end near z = -10.
World stone_floor(std::int32_t r = 24) {
    World w;
    for (std::int32_t x = -r; x <= r; ++x)
        for (std::int32_t z = -r; z <= r; ++z) w.set_block(x, 10, z, block::STONE);
    return w;
}

Player standing_at(float x, float z) {
    Player p = Player::spawn_at({x, FLOOR_TOP, z});
    // Marked as grounded up front, so a one-tick test can jump or brake at once instead of first
    // waiting for a landing.
    p.on_ground = true;
    return p;
}

PlayerIntent forward(float amount = 1.0f) {
    PlayerIntent i;
    // The first component is the forward push, the second the push to the right.
    i.movement = {amount, 0.0f};
    return i;
}

// Yaw at which "forward" walks along +x.
constexpr float FACE_POS_X = -std::numbers::pi_v<float> / 2;

// The same intent is applied on each tick, so jump stays held for the whole run, and a flight
// toggle is passed with ticks = 1 to flip the state once. The camera is local, and yaw is the one
// field set on it.
void run(Player& p, const PlayerIntent& intent, const World& w, int ticks, PlayMode mode = PlayMode::Survival,
         float yaw = 0.0f) {
    Camera cam;
    cam.yaw = yaw;
    for (int i = 0; i < ticks; ++i) p.tick(intent, cam, w, registry(), mode);
}

float horizontal_speed(const Player& p) { return std::hypot(p.velocity[0], p.velocity[2]); }

TEST(PlayerPhysics, StandingStillStaysOnTheFloor) {
    World w = stone_floor();
    Player p = standing_at(0.5f, 0.5f);
    Camera cam;
    for (int i = 0; i < 100; ++i) {
        p.tick(PlayerIntent{}, cam, w, registry(), PlayMode::Survival);
        // Exact equality is deliberate: gravity and the floor collision must cancel without
        // leaving a rounding error that would creep over 100 ticks.
        ASSERT_EQ(p.position[1], FLOOR_TOP) << i;
        ASSERT_TRUE(p.on_ground) << i;
    }
}

TEST(PlayerPhysics, WalkingConvergesAndStops) {
    World w = stone_floor();
    Player p = standing_at(0.5f, 20.5f);
    run(p, forward(), w, 150);
    // Walking repeats v = (v + a) * 0.91 with a = 0.021585, which settles where v = 0.91 * a /
    // 0.09, about 0.218 blocks per tick. After 150 ticks the remaining gap, a factor of 0.91^150,
    // is far below the tolerance.
    EXPECT_NEAR(horizontal_speed(p), 0.91f * 0.021585f / 0.09f, 1e-4);
    EXPECT_NEAR(p.velocity[0], 0.0f, 1e-6) << "yaw 0 walks along -z";
    EXPECT_LT(p.velocity[2], 0.0f);

    Player half = standing_at(0.5f, 20.5f);
    run(half, forward(0.5f), w, 150);
    EXPECT_NEAR(horizontal_speed(half), horizontal_speed(p), 1e-6) << "a half push is a full push";

    float before = horizontal_speed(p);
    run(p, PlayerIntent{}, w, 1);
    // Without a push the ground keeps 0.6 of the speed per tick. From 0.218 that gives 0.131,
    // 0.079 and so on, first dropping under 0.005 on the eighth tick, so the 20 further ticks
    // leave ample room for the snap to exactly zero.
    EXPECT_NEAR(horizontal_speed(p), before * 0.6f, 1e-6);
    run(p, PlayerIntent{}, w, 20);
    EXPECT_EQ(horizontal_speed(p), 0.0f) << "snaps to rest below 0.005";
}

TEST(PlayerPhysics, JumpArcAndTerminalVelocity) {
    World w = stone_floor();
    Player p = standing_at(0.5f, 0.5f);
    PlayerIntent jump;
    jump.jump = true;
    run(p, jump, w, 1);
    // The jump tick ends with the full 0.42, so gravity has not yet been taken off; the following
    // ticks each lose 0.08, giving 0.34, 0.26 and onward.
    EXPECT_FLOAT_EQ(p.velocity[1], 0.42f);
    EXPECT_FALSE(p.on_ground);
    float expected = 0.42f;
    int ticks = 1;
    // The bound of 40 ticks keeps a body that fails to land from looping forever; the on_ground
    // check after the loop then reports it.
    while (!p.on_ground && ticks < 40) {
        run(p, PlayerIntent{}, w, 1);
        ++ticks;
        expected -= 0.08f;
        // The landing tick is skipped because the floor collision changes the vertical speed
        // there.
        if (!p.on_ground) {
            ASSERT_NEAR(p.velocity[1], expected, 1e-5) << ticks;
        }
    }
    EXPECT_TRUE(p.on_ground);
    EXPECT_EQ(p.position[1], FLOOR_TOP);

    World empty;
    Player faller = Player::spawn_at({0.5f, 90.0f, 0.5f});
    float lowest = 0.0f;
    // At 0.08 per tick the limit of 0.78 is reached on the tenth tick. The body drops roughly 28
    // blocks from y = 90 in all, so it stays clear of the void reset.
    for (int i = 0; i < 40; ++i) {
        run(faller, PlayerIntent{}, empty, 1);
        // Tracking the minimum catches a speed that overshoots the limit and is corrected a tick
        // later, which the final value alone would hide.
        lowest = std::min(lowest, faller.velocity[1]);
    }
    EXPECT_FLOAT_EQ(lowest, -0.78f);
    EXPECT_FLOAT_EQ(faller.velocity[1], -0.78f);
}

TEST(PlayerPhysics, SprintJumpBoostsOnce) {
    World w = stone_floor();
    PlayerIntent sprint_jump = forward();
    sprint_jump.sprint = true;
    sprint_jump.jump = true;
    Player p = standing_at(0.5f, 0.5f);
    run(p, sprint_jump, w, 1);
    // Ground acceleration from rest, then the boost along -z.
    float ground = (5.612f / 20 * 0.1f) * 0.91f;
    // The drag of 0.91 applies to the walking part and the 0.2 boost is added undiminished:
    // 0.02806 * 0.91 + 0.2 is about 0.2255.
    EXPECT_NEAR(p.velocity[2], -(ground + 0.2f), 1e-5);
    float after_boost = p.velocity[2];
    run(p, sprint_jump, w, 1);
    // Forward is -z here, so a greater value means a slower body: drag outweighs the push in the
    // air. A repeated boost would make it more negative.
    EXPECT_GT(p.velocity[2], after_boost) << "no second boost in the air";
}

TEST(PlayerPhysics, VoidResetKeepsColumn) {
    World empty;
    Player p = Player::spawn_at({3.25f, -63.9f, -7.5f});
    p.velocity = {0.1f, -0.5f, 0.0f};
    run(p, PlayerIntent{}, empty, 1);
    // The horizontal part of the step is kept while height and velocity are reset. x still gains
    // 0.1 * 0.91, the air drag, and z stays exact because its speed was zero.
    EXPECT_EQ(p.position[1], 65.0f);
    EXPECT_EQ(p.velocity, (std::array<float, 3>{0, 0, 0}));
    EXPECT_FLOAT_EQ(p.position[0], 3.25f + 0.1f * 0.91f);
    EXPECT_EQ(p.position[2], -7.5f);
}

// However it got there, a body far out takes its step and the step ends: the
// cell loops must not run on at the edge of the 32-bit range.
TEST(PlayerPhysics, AStepFarOutEnds) {
    const float top = std::numeric_limits<float>::max();
    // Values from 3e9 up do not fit a 32-bit cell index, which ends at 2147483647. 16777216 does
    // fit, but floats there are at least a whole block apart, so adding the body's half width of
    // 0.3 changes nothing.
    const std::array<float, 3> far_out[] = {
        {3e9f, 80.0f, 0.5f},   {-3e9f, 80.0f, -3e9f}, {1e30f, 80.0f, 0.5f},  {0.5f, 3.4e38f, 0.5f},
        {0.5f, -3.4e38f, 0.5f}, {top, top, top},       {16777216.0f, 80.0f, 0.5f},
    };
    World empty;
    for (const auto& at : far_out)
        for (PlayMode mode : {PlayMode::Survival, PlayMode::Creative}) {
            Player p = Player::spawn_at(at);
            p.velocity = {0.3f, -0.5f, -0.3f};
            PlayerIntent walk = forward();
            walk.sneak = true;
            // Nothing is asserted about the outcome; returning from run is the check. The sneaking
            // run comes first, then on_ground is forced so that the plain walk starts from the
            // ground path too.
            run(p, walk, empty, 3, mode);
            p.on_ground = true;
            run(p, forward(), empty, 3, mode);
        }

    // At the edge of the world's reach a float still holds the body's width,
    // so it stands on a floor and walks (at 2^24 it no longer would).
    const auto edge = static_cast<std::int32_t>(PLAYABLE_DISTANCE) - 1;
    World floor;
    for (std::int32_t x = -8; x <= 2; ++x)
        for (std::int32_t z = -2; z <= 2; ++z) floor.set_block(edge + x, 10, z, block::STONE);
    // The drop from 14 to 11 takes about nine of the 20 ticks, so the body has landed before the
    // walk begins.
    Player p = Player::spawn_at({static_cast<float>(edge) + 0.5f, 14.0f, 0.5f});
    run(p, PlayerIntent{}, floor, 20);
    EXPECT_EQ(p.position[1], FLOOR_TOP);
    EXPECT_TRUE(p.on_ground);
    // The negated yaw walks toward -x, back into the world. In 25 ticks the body covers about 3.5
    // blocks from edge + 0.5, which passes the bound of edge - 1 and stays on a floor reaching
    // back to edge - 8.
    run(p, forward(), floor, 25, PlayMode::Survival, -FACE_POS_X);
    EXPECT_LT(p.position[0], static_cast<float>(edge) - 1.0f);
    EXPECT_EQ(p.position[1], FLOOR_TOP);
}

// Wherever a player can get to, a save can put them back: the edge of the
// world's reach stops walking and flight, in every mode.
TEST(PlayerPhysics, TheWorldsReachStopsEveryBody) {
    const float edge = PLAYABLE_DISTANCE;
    struct Case {
        PlayMode mode;
        std::array<float, 3> from;
        float yaw;
        bool up;
    };
    // Each body starts half a block inside a limit and heads straight for it: +x, -z, -x, then
    // twice up to the sky.
    const Case cases[] = {
        {PlayMode::Survival, {edge - 0.5f, 40.0f, 0.5f}, FACE_POS_X, false},
        {PlayMode::Creative, {0.5f, 40.0f, -edge + 0.5f}, 0.0f, false},
        {PlayMode::Spectator, {-edge + 0.5f, 40.0f, 0.5f}, -FACE_POS_X, false},
        {PlayMode::Spectator, {0.5f, SKY_Y - 0.5f, 0.5f}, 0.0f, true},
        {PlayMode::Creative, {0.5f, SKY_Y - 0.5f, 0.5f}, 0.0f, true},
    };
    World empty;
    for (const Case& c : cases) {
        Player p = Player::spawn_at(c.from);
        PlayerIntent go = c.up ? PlayerIntent{} : forward();
        go.sprint = true;
        go.jump = c.up;
        if (c.mode == PlayMode::Creative) {
            // Creative needs the flag set by hand because flight is a toggle there; a spectator is
            // put into flight by the tick itself.
            p.flying = true;
            if (!c.up) go.movement = {1.0f, 0.0f};
        }
        run(p, go, empty, 40, c.mode, c.yaw);
        EXPECT_TRUE(within_world_reach(p.position))
            << static_cast<int>(c.mode) << " from " << ::testing::PrintToString(c.from) << " to "
            << ::testing::PrintToString(p.position);
    }
}

TEST(PlayerPhysics, NearestPlaceWithinReach) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each axis is clamped independently and infinities land on the matching limit. NaN has no
    // nearest place, so it becomes 0 sideways and SKY_Y in height. The results are limits or
    // untouched inputs, hence the exact comparison.
    const std::array<std::array<float, 3>, 2> cases[] = {
        {{{3.5f, 40.0f, -2.5f}, {3.5f, 40.0f, -2.5f}}},
        {{{3e9f, 3e9f, -1e30f}, {PLAYABLE_DISTANCE, SKY_Y, -PLAYABLE_DISTANCE}}},
        {{{-inf, -inf, inf}, {-PLAYABLE_DISTANCE, VOID_Y, PLAYABLE_DISTANCE}}},
        {{{nan, nan, nan}, {0.0f, SKY_Y, 0.0f}}},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(nearest_within_reach(from), to) << ::testing::PrintToString(from);
}

TEST(PlayerPhysics, SwimmingSinksAndDrifts) {
    World w;
    for (std::int32_t x = -2; x <= 2; ++x)
        for (std::int32_t z = -2; z <= 2; ++z)
            for (std::int32_t y = 10; y < 60; ++y) w.set_block(x, y, z, block::WATER);
    Player p = Player::spawn_at({0.5f, 50.5f, 0.5f});
    run(p, PlayerIntent{}, w, 40);
    EXPECT_TRUE(p.in_water);
    // 40 ticks at this speed sink the body about 1.6 blocks and the swim up regains about 3, so it
    // remains inside the water column, whose surface is at y = 60.
    EXPECT_NEAR(p.velocity[1], -0.04f, 1e-4);

    PlayerIntent up;
    up.jump = true;
    run(p, up, w, 20);
    EXPECT_NEAR(p.velocity[1], 0.125f * 0.8f / 0.7f, 1e-4) << "swims up";

    // Flowing water: the current at distance 1 points to the distance 2 cell (+x).
    World channel = stone_floor();
    channel.set_block(0, 11, 0, block::WATER);
    channel.set_block(1, 11, 0, block::WATER);
    // The flow distance is stored in steps of 32, so 32 is distance 1 and 64 is distance 2. The
    // cell at x = 0 keeps its default and acts as the source.
    channel.set_meta({1, 11, 0}, 32);
    channel.set_block(2, 11, 0, block::WATER);
    channel.set_meta({2, 11, 0}, 64);
    // At x = 1.5 the footprint spans 1.2 to 1.8, wholly inside the distance 1 cell, so a single
    // current acts on the body.
    Player drifter = standing_at(1.5f, 0.5f);
    run(drifter, PlayerIntent{}, channel, 1);
    EXPECT_NEAR(drifter.velocity[0], 0.02f, 1e-6);
}

TEST(PlayerPhysics, Ladders) {
    World w = stone_floor();
    for (std::int32_t y = 11; y < 30; ++y) w.set_block(0, y, 0, block::LADDER);
    Player p = Player::spawn_at({0.5f, 15.0f, 0.5f});
    PlayerIntent climb;
    climb.jump = true;
    run(p, climb, w, 1);
    EXPECT_FLOAT_EQ(p.velocity[1], 0.125f);
    EXPECT_FLOAT_EQ(p.position[1], 15.125f);
    // Three idle ticks would show any gravity that leaks through while the body is on the ladder.
    run(p, PlayerIntent{}, w, 3);
    EXPECT_FLOAT_EQ(p.position[1], 15.125f) << "hangs still";
    PlayerIntent down;
    down.sneak = true;
    run(p, down, w, 1);
    EXPECT_FLOAT_EQ(p.velocity[1], -0.125f);
}

TEST(PlayerPhysics, FlightModes) {
    World w = stone_floor();
    Player p = standing_at(0.5f, 0.5f);
    PlayerIntent toggle;
    toggle.toggle_flight = true;
    run(p, toggle, w, 1, PlayMode::Creative);
    EXPECT_TRUE(p.flying);
    run(p, forward(), w, 5, PlayMode::Creative);
    // Flight speed is set outright rather than built up, so one sprinting tick is enough to reach
    // double, 1.089.
    EXPECT_FLOAT_EQ(p.velocity[2], -0.5445f);
    EXPECT_EQ(p.position[1], FLOOR_TOP) << "no gravity";
    PlayerIntent fast = forward();
    fast.sprint = true;
    run(p, fast, w, 1, PlayMode::Creative);
    EXPECT_FLOAT_EQ(p.velocity[2], -1.089f);
    run(p, toggle, w, 1, PlayMode::Creative);
    EXPECT_FALSE(p.flying);

    run(p, toggle, w, 1, PlayMode::Survival);
    EXPECT_FALSE(p.flying) << "no flight outside Creative";

    // Spectators fly through stone.
    World solid;
    for (std::int32_t z = -10; z <= 0; ++z) solid.set_block(0, 20, z, block::STONE);
    Player ghost = Player::spawn_at({0.5f, 20.0f, 0.5f});
    run(ghost, forward(), solid, 10, PlayMode::Spectator);
    EXPECT_TRUE(ghost.flying);
    // Ten ticks at 0.5445 make 5.445 blocks, with full speed from the first tick. The path ends
    // near z = -4.9, still within the row of stone, so a collision anywhere on the way would
    // shorten it.
    EXPECT_NEAR(ghost.position[2], 0.5f - 5.445f, 1e-4);
    EXPECT_EQ(ghost.position[1], 20.0f);
}

TEST(PlayerPhysics, WallsStopTheBody) {
    World w = stone_floor();
    for (std::int32_t y = 11; y <= 13; ++y) w.set_block(3, y, 0, block::STONE);
    Player p = standing_at(0.5f, 0.5f);
    run(p, forward(), w, 40, PlayMode::Survival, FACE_POS_X);
    // The body's centre stops half its width of 0.3 short of the wall face at x = 3. Unhindered,
    // 40 ticks would carry it about 6.5 blocks, well past that point.
    EXPECT_FLOAT_EQ(p.position[0], 3.0f - 0.3f);
    EXPECT_EQ(p.position[1], FLOOR_TOP);

    // A ceiling two blocks up stops a jump at 1.8 below its underside.
    World low = stone_floor();
    low.set_block(0, 13, 0, block::STONE);
    Player q = standing_at(0.5f, 0.5f);
    PlayerIntent jump;
    jump.jump = true;
    run(q, jump, low, 1);
    // The jump asks for 0.42 but there is room for 0.2, so the feet stop at 11.2 and the upward
    // speed is cleared in the same tick.
    EXPECT_FLOAT_EQ(q.position[1], 13.0f - 1.8f);
    EXPECT_EQ(q.velocity[1], 0.0f);
}

TEST(PlayerPhysics, SneakingStopsAtAnEdgeButSlidesAlongIt) {
    World w;
    for (std::int32_t z = -10; z <= 10; ++z) w.set_block(0, 10, z, block::STONE);
    Player p = standing_at(0.5f, 0.5f);
    PlayerIntent sneak;
    sneak.sneak = true;
    sneak.movement = {1.0f, 1.0f};  // forward and right: +x and -z at this yaw
    run(p, sneak, w, 60, PlayMode::Survival, FACE_POS_X);
    // The strip ends at x = 1 and the footprint reaches 0.3 back from the centre, so support lasts
    // while x is below 1.3.
    EXPECT_LT(p.position[0], 1.3f) << "footprint still over the block";
    EXPECT_GT(p.position[0], 0.9f);
    EXPECT_TRUE(p.on_ground);
    EXPECT_EQ(p.position[1], FLOOR_TOP);
    // z started at 0.5, so the blocked x component must not cancel the z component of the same
    // step.
    EXPECT_GT(p.position[2], 1.5f) << "keeps moving along the edge";
}

TEST(PlayerPhysics, TrackSlopes) {
    World w = stone_floor();
    w.set_block(5, 11, 5, block::TRACK);
    w.set_block(6, 12, 5, block::TRACK);

    // Walking up the slope toward +x: height at the leading edge.
    Player up = standing_at(5.2f, 5.5f);
    up.velocity = {0.2f, 0.0f, 0.0f};
    run(up, forward(), w, 1, PlayMode::Survival, FACE_POS_X);
    // The height follows the edge of the footprint that leads uphill, 0.3 ahead of the centre.
    // Here x ends near 5.40, so the feet rise to about 11.70. The clamp limits the rise to one
    // block.
    EXPECT_NEAR(up.position[1], 11.0f + std::clamp(up.position[0] + 0.3f - 5.0f, 0.0f, 1.0f), 1e-5);
    EXPECT_TRUE(up.on_ground);

    // Standing still on it snaps too.
    Player still = standing_at(5.4f, 5.5f);
    run(still, PlayerIntent{}, w, 1);
    // 5.4 + 0.3 - 5 gives a rise of 0.7 above the floor at 11.
    EXPECT_NEAR(still.position[1], 11.7f, 1e-5);

    // Walking across the slope does not.
    Player across = standing_at(5.4f, 5.5f);
    across.velocity = {0.0f, 0.0f, -0.2f};
    run(across, forward(), w, 1);
    EXPECT_EQ(across.position[1], FLOOR_TOP);

    // A junction of two slopes never snaps.
    World junction = stone_floor();
    // The lower track now has a raised neighbour toward +x and another toward +z, so no single
    // uphill direction exists. The body stands where the plain slope lifted it to 11.7.
    junction.set_block(5, 11, 5, block::TRACK);
    junction.set_block(6, 12, 5, block::TRACK);
    junction.set_block(5, 12, 6, block::TRACK);
    Player j = standing_at(5.4f, 5.5f);
    run(j, PlayerIntent{}, junction, 1);
    EXPECT_EQ(j.position[1], FLOOR_TOP);
}

}  // namespace
}  // namespace morvatel
