/*
 * Checks the vertices drawn for carts, both those in the local store and those mirrored from a
 * server. Size, heading, light and the cutoff near the eye are measured on the finished vertices,
 * while the mirror is driven through apply with spawns, updates and removals in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "models/cart_vertices.hpp"

using namespace morvatel;

namespace {

// The extent of the vertices on x and z.
std::array<float, 4> footprint(const std::vector<Vertex>& v) {
    // Held as min x, max x, min z, max z, starting inside out so that the first vertex sets all
    // four.
    std::array<float, 4> b{1e9f, -1e9f, 1e9f, -1e9f};
    for (const Vertex& p : v) {
        b[0] = std::min(b[0], p.position[0]);
        b[1] = std::max(b[1], p.position[0]);
        b[2] = std::min(b[2], p.position[2]);
        b[3] = std::max(b[3], p.position[2]);
    }
    return b;
}

}  // namespace

TEST(CartVertices, FiveBoxesTurnedToTheHeadingAndLitAtTheBody) {
    EntityStore store;
    Entity e = cart::spawn_cart_with_hull(store, {0, 64, 0}, Hull::Iron);
    const LightQuery light = [](BlockPos p) {
        // Pins where light is sampled: a cart spawned at y 64 asks for the block above. The levels
        // 3 and 15 out of 15 become the 0.2 and 1.0 expected below.
        EXPECT_EQ(p, (BlockPos{0, 65, 0}));
        return std::pair<std::uint8_t, std::uint8_t>{3, 15};
    };
    auto along_z = build_cart_vertices(store, {10, 70, 10}, light);
    ASSERT_EQ(along_z.size(), 5u * 36u);
    auto b = footprint(along_z);
    EXPECT_NEAR(b[1] - b[0], 0.8f, 1e-5) << "tub 0.8 wide";
    EXPECT_NEAR(b[3] - b[2], 0.84f, 1e-5) << "wheels reach 0.42 fore and aft";
    // The cart stands in the middle of its block, so its side lies at 0.5 - 0.8 / 2 = 0.1.
    EXPECT_NEAR(b[0], 0.1f, 1e-5);
    for (const Vertex& v : along_z) {
        EXPECT_FLOAT_EQ(v.light, 0.2f);
        EXPECT_FLOAT_EQ(v.sky_light, 1.0f);
    }

    store.get<CartData>(e)->facing = std::numbers::pi_v<float> / 2;
    b = footprint(build_cart_vertices(store, {10, 70, 10}, light));
    EXPECT_NEAR(b[1] - b[0], 0.84f, 1e-5) << "turned a quarter: length along x";
    EXPECT_NEAR(b[3] - b[2], 0.8f, 1e-5);

    EXPECT_TRUE(build_cart_vertices(store, {0.5f, 64.15f, 0.5f}, light).empty()) << "the eye inside the cart";
}

TEST(CartVertices, RemoteCartsFollowTheServersWord) {
    RemoteCarts mirror;
    EntitySpawn cart_spawn{.id = 7, .kind = EntityKind::Cart, .x = 1, .y = 2, .z = 3, .yaw = 0.5f};
    EntitySpawn cow{.id = 8, .kind = EntityKind::Cow};
    std::vector<EntitySpawn> spawns{cart_spawn, cow};
    mirror.apply(spawns, {}, {});
    ASSERT_EQ(mirror.carts.size(), 1u);
    std::vector<EntityUpdate> updates{{.id = 7, .x = 4, .y = 2, .z = 3, .yaw = 1.0f}, {.id = 8, .x = 9}};
    mirror.apply({}, updates, {});
    EXPECT_EQ(mirror.carts.at(7), (RemoteCart{4, 2, 3, 1.0f}));
    // 180 is five boxes of 36, one cart's worth, so the update for the cow's id 8 has not added a
    // second.
    EXPECT_EQ(build_remote_cart_vertices(mirror, {50, 50, 50}, {}).size(), 180u);
    std::vector<std::uint32_t> gone{7};
    mirror.apply({}, {}, gone);
    EXPECT_TRUE(mirror.carts.empty());
}
