/*
 * Checks block picking, the camera's pull-in fraction and the per-tick smoothing of that fraction
 * against numbers worked out by hand. Blocks go into a local World through set_block, then
 * cast_ray or camera_collision_fraction reads that world together with one shared block registry.
 * The camera looks through some blocks that stop a pick, so one test runs both on the same block.
 * step_collision_fraction needs no world and takes plain numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/raycast.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// The function-local static is built on the first call and reused afterwards; callers get a const
// reference, so one test cannot change the table for another.
const BlockRegistry& registry() {
    static const BlockRegistry r;
    return r;
}

struct Block {
    std::int32_t x, y, z;
    std::uint16_t id;
};

// An empty expected value means the ray must miss. Otherwise its distance is in blocks from
// origin, whatever the length of direction.
struct PickCase {
    const char* name;
    std::vector<Block> blocks;
    std::array<float, 3> origin;
    std::array<float, 3> direction;
    float reach;
    std::optional<RayHit> expected;
};

TEST(CastRay, PickTable) {
    // Distances run to the face of the cell entered: from y 10.5 down to the top of block 8 at y 9
    // is 1.5. The direction of length 7 still gives 2.5, from z 0.5 to the face at -2. The shallow
    // ray crosses the cable's cell between y 10.8 and 10.6, above the cable, and meets x = 2 after
    // about 1.53. An origin inside a block gives distance 0 and a zero normal.
    const std::vector<PickCase> cases = {
        {"straight down onto stone", {{0, 8, 0, block::STONE}}, {0.5f, 10.5f, 0.5f}, {0, -1, 0}, 5.0f,
         RayHit{{0, 8, 0}, {0, 1, 0}, 1.5f, block::STONE}},
        {"face at exactly the reach", {{5, 10, 0, block::STONE}}, {0.0f, 10.5f, 0.5f}, {1, 0, 0}, 5.0f,
         RayHit{{5, 10, 0}, {-1, 0, 0}, 5.0f, block::STONE}},
        {"face just past the reach", {{5, 10, 0, block::STONE}}, {-0.01f, 10.5f, 0.5f}, {1, 0, 0}, 5.0f, std::nullopt},
        {"zero direction", {{0, 10, 0, block::STONE}}, {0.5f, 10.5f, 0.5f}, {0, 0, 0}, 5.0f, std::nullopt},
        {"not-a-number direction", {{0, 10, 0, block::STONE}}, {0.5f, 10.5f, 0.5f}, {NAN, 0, 0}, 5.0f, std::nullopt},
        {"origin inside stone", {{0, 10, 0, block::STONE}}, {0.5f, 10.5f, 0.5f}, {0, 0, -1}, 5.0f,
         RayHit{{0, 10, 0}, {0, 0, 0}, 0.0f, block::STONE}},
        {"unnormalised direction", {{0, 10, -3, block::STONE}}, {0.5f, 10.5f, 0.5f}, {0, 0, -7}, 5.0f,
         RayHit{{0, 10, -3}, {0, 0, 1}, 2.5f, block::STONE}},
        {"through water onto the floor", {{0, 9, 0, block::WATER}, {0, 8, 0, block::STONE}}, {0.5f, 10.5f, 0.5f},
         {0, -1, 0}, 5.0f, RayHit{{0, 8, 0}, {0, 1, 0}, 1.5f, block::STONE}},
        {"through campfire smoke", {{0, 10, -1, block::CAMPFIRE_SMOKE}, {0, 10, -2, block::GLASS}},
         {0.5f, 10.5f, 0.5f}, {0, 0, -1}, 5.0f, RayHit{{0, 10, -2}, {0, 0, 1}, 1.5f, block::GLASS}},
        {"tall grass stops the pick", {{1, 10, 0, block::TALL_GRASS}}, {0.5f, 10.5f, 0.5f}, {1, 0, 0}, 5.0f,
         RayHit{{1, 10, 0}, {-1, 0, 0}, 0.5f, block::TALL_GRASS}},
        {"level ray passes over track", {{1, 10, 0, block::TRACK}, {2, 10, 0, block::STONE}}, {0.5f, 10.5f, 0.5f},
         {1, 0, 0}, 5.0f, RayHit{{2, 10, 0}, {-1, 0, 0}, 1.5f, block::STONE}},
        {"falling ray stops at track", {{1, 10, 0, block::TRACK}}, {1.5f, 11.5f, 0.5f}, {0, -1, 0}, 5.0f,
         RayHit{{1, 10, 0}, {0, 1, 0}, 0.5f, block::TRACK}},
        {"shallow ray above the track band", {{1, 10, 0, block::CABLE}, {2, 10, 0, block::STONE}},
         {0.5f, 10.9f, 0.5f}, {1, -0.2f, 0}, 5.0f, RayHit{{2, 10, 0}, {-1, 0, 0}, 1.5f * std::hypot(1.0f, 0.2f),
                                                          block::STONE}},
        {"unloaded column is air", {}, {0.5f, 10.5f, 0.5f}, {0, -1, 0}, 5.0f, std::nullopt},
        // Twelve cells deep; a cap of 2*reach+1 cells would give up one short.
        {"near-diagonal ray keeps walking within reach", {{4, 3, 4, block::STONE}}, {0.86f, 0.93f, 0.96f},
         {0.655f, 0.420f, 0.628f}, 5.0f, RayHit{{4, 3, 4}, {0, -1, 0}, 4.9281f, block::STONE}},
    };
    for (const auto& c : cases) {
        World world;
        for (const auto& b : c.blocks) world.set_block(b.x, b.y, b.z, b.id);
        auto hit = cast_ray(c.origin, c.direction, world, registry(), c.reach);
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.name;
        if (!hit) continue;
        EXPECT_EQ(hit->position, c.expected->position) << c.name;
        EXPECT_EQ(hit->normal, c.expected->normal) << c.name;
        EXPECT_NEAR(hit->distance, c.expected->distance, 1e-3) << c.name;
        EXPECT_EQ(hit->block, c.expected->block) << c.name;
    }
}

TEST(CastRay, AbsurdInputEndsTheWalk) {
    // An empty world has nothing to stop a ray, so an infinite or NaN reach has to be caught by
    // cast_ray itself. The 3e9f origin is above 2147483647, so its cell has no signed 32-bit
    // coordinate.
    World world;
    EXPECT_FALSE(cast_ray({0.5f, 10.5f, 0.5f}, {1, 0, 0}, world, registry(), INFINITY));
    EXPECT_FALSE(cast_ray({0.5f, 10.5f, 0.5f}, {1, 0, 0}, world, registry(), NAN));
    EXPECT_FALSE(cast_ray({NAN, 10.5f, 0.5f}, {1, 0, 0}, world, registry(), 5.0f));
    EXPECT_FALSE(cast_ray({3e9f, 10.5f, 0.5f}, {1, 1, 1}, world, registry(), 5.0f));
}

Camera orbit_camera(std::array<float, 3> eye) {
    Camera cam;
    cam.eye = eye;
    cam.mode = CameraMode::OrbitBehind;  // 4 blocks back along +z at yaw 0, 0.4 up
    return cam;
}

TEST(CameraCollision, Fractions) {
    World world;
    EXPECT_EQ(camera_collision_fraction(Camera{}, world, registry()), 1.0f) << "first person: eye is the target";

    Camera cam = orbit_camera({0.5f, 10.5f, 0.5f});
    EXPECT_EQ(camera_collision_fraction(cam, world, registry()), 1.0f) << "nothing in the way";

    // The orbit eye sits 4 back along +z and 0.4 up: a wall whose near face is
    // 2.25 along z is entered 2.25/4 of the way along the slanted ray.
    World walled;
    for (int y = 9; y <= 12; ++y) walled.set_block(0, y, 2, block::STONE);
    Camera behind = orbit_camera({0.5f, 10.5f, -0.25f});
    float len = std::hypot(0.4f, 4.0f);
    // Here len is about 4.02 and entry about 2.261. The 0.25 kept clear of the wall is a distance
    // along the ray, so it comes off before dividing by len, giving about 0.500.
    float entry = 2.25f * len / 4.0f;
    EXPECT_NEAR(camera_collision_fraction(behind, walled, registry()), (entry - 0.25f) / len, 1e-4);

    World inside;
    inside.set_block(0, 10, 0, block::STONE);
    EXPECT_EQ(camera_collision_fraction(cam, inside, registry()), 0.0f) << "eye inside stone";
}

TEST(CameraCollision, SeeThroughBlocksDoNotPullIn) {
    for (std::uint16_t id : {block::OAK_LEAVES, block::GLASS, block::TORCH, block::TALL_GRASS}) {
        World world;
        world.set_block(0, 10, 2, id);
        Camera cam = orbit_camera({0.5f, 10.5f, 0.5f});
        EXPECT_EQ(camera_collision_fraction(cam, world, registry()), 1.0f) << id;
        // The slanted camera ray is at y 10.65 when it reaches z = 2, inside this block's cell. A
        // pick that hits shows the block is really there, so the 1.0 above is not due to an empty
        // world.
        EXPECT_TRUE(cast_ray({0.5f, 10.5f, 0.5f}, {0, 0, 1}, world, registry(), 5.0f)) << id;
    }
}

TEST(CameraCollision, PullInSteps) {
    struct Case {
        float current, measured, expected;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.4f},   // toward a wall: at most 0.6 a tick
        {1.0f, 0.5f, 0.5f},   // within a step: taken as is
        {0.0f, 1.0f, 0.15f},  // back out: at most 0.15 a tick
        {0.4f, 0.5f, 0.5f},
    };
    // The step limit depends on direction: 1.0 toward 0.0 moves 0.6, while 0.0 toward 1.0 moves
    // 0.15. The last row has just 0.1 to go and lands on the measured value without overshooting.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(step_collision_fraction(c.current, c.measured), c.expected) << c.current << "->" << c.measured;
}

}  // namespace
}  // namespace morvatel
