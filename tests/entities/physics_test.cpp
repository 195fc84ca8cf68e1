/*
 * Checks how entities move and meet the world: one-tick steps against blocks, water and the void,
 * then dropped items, then players pushed out of entities. The movement tests share a fixture that
 * owns the world, block registry and entity store; each places bodies, calls tick_entities once
 * and reads the components back. The item tests need two calls working together, since
 * tick_item_lifetimes runs down the pickup delay that tick_item_pickups obeys. The push tests
 * change a plain position and velocity in place, without a world.
 */
#include <gtest/gtest.h>

#include <limits>

#include "entities/entity.hpp"
#include "items/inventory.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

struct PhysicsFixture : ::testing::Test {
    World world;
    BlockRegistry registry;
    EntityStore store;

    // Marks columns -1 to 1 on both axes as loaded, which covers blocks -16 to 31, so the bodies
    // and floors of the fixture tests lie in loaded columns.
    PhysicsFixture() {
        for (int cx = -1; cx <= 1; ++cx)
            for (int cz = -1; cz <= 1; ++cz) world.mark_column_loaded(cx, cz);
    }
    void floor_at(int y) {
        for (int x = -4; x <= 8; ++x)
            for (int z = -4; z <= 8; ++z) world.set_block(x, y, z, 1);
    }
    // The width of 0.6 puts a body's sides 0.3 from its centre; the expected stopping places below
    // rely on that.
    Entity body(float x, float y, float z, float height, Velocity v = {}) {
        return store.spawn(Position{x, y, z}, v, Hitbox{0.6f, height}, OnGround{});
    }
    const Position& pos(Entity e) { return *store.get<Position>(e); }
    const Velocity& vel(Entity e) { return *store.get<Velocity>(e); }
};

TEST_F(PhysicsFixture, RestsOnGroundAndCatchesFalls) {
    floor_at(64);
    Entity resting = body(0.5f, 65.0f, 0.5f, 1.4f);
    // Starts 0.3 above the floor top at 65 and falls at 0.5, so without a collision it would end
    // at 64.8 or lower, inside the floor block.
    Entity falling = body(2.5f, 65.3f, 2.5f, 0.25f, {0, -0.5f, 0});
    tick_entities(store, world, registry);
    EXPECT_FLOAT_EQ(pos(resting).y, 65.0f);
    EXPECT_EQ(vel(resting).y, 0.0f);
    EXPECT_TRUE(store.get<OnGround>(resting)->value);
    EXPECT_FLOAT_EQ(pos(falling).y, 65.0f);
    EXPECT_TRUE(store.get<OnGround>(falling)->value);
}

TEST_F(PhysicsFixture, StepsUpOnlyTallBodiesAtTheNearEdge) {
    floor_at(64);
    world.set_block(2, 65, 0, 1);  // one-block step in front, free above
    // The right side starts at 1.65 + 0.3 = 1.95, so a step of about 0.09 takes it past x = 2 and
    // into the block. The item's side starts at 1.925 and crosses too, but it is stopped with its
    // side against the block, at 2 - 0.125.
    Entity tall = body(1.65f, 65.0f, 0.5f, 1.0f, {0.1f, 0, 0});
    Entity item = store.spawn(Position{1.8f, 65.0f, 0.5f}, Velocity{0.1f, 0, 0}, Hitbox{0.25f, 0.25f}, OnGround{});
    tick_entities(store, world, registry);
    EXPECT_FLOAT_EQ(pos(tall).y, 66.0f);
    EXPECT_GT(vel(tall).x, 0.0f);
    EXPECT_FLOAT_EQ(pos(item).x, 2.0f - 0.125f);
    EXPECT_EQ(vel(item).x, 0.0f);

    // A step only under the far z edge stops the body instead.
    World w2;
    for (int x = -2; x <= 4; ++x)
        for (int z = -2; z <= 4; ++z) w2.set_block(x, 64, z, 1);
    // The body covers z from 0.6 to 1.2, so its near edge is in cell 0, where the way is free, and
    // its far edge in cell 1, where the step is. It halts at x = 1.7 and stays on the floor.
    w2.set_block(2, 65, 1, 1);
    w2.mark_column_loaded(0, 0);
    EntityStore s2;
    Entity e = s2.spawn(Position{1.65f, 65.0f, 0.9f}, Velocity{0.1f, 0, 0}, Hitbox{0.6f, 1.0f}, OnGround{});
    tick_entities(s2, w2, registry);
    EXPECT_FLOAT_EQ(s2.get<Position>(e)->y, 65.0f);
    EXPECT_EQ(s2.get<Velocity>(e)->x, 0.0f);
    EXPECT_FLOAT_EQ(s2.get<Position>(e)->x, 2.0f - 0.3f);
}

TEST_F(PhysicsFixture, WaterFlyingAndVoid) {
    world.set_block(0, 60, 0, block::WATER);
    Entity swimmer = body(0.5f, 60.2f, 0.5f, 1.0f);
    Entity bee = store.spawn(Position{3.5f, 70, 3.5f}, Velocity{}, Hitbox{0.4f, 0.35f}, OnGround{}, Flying{});
    // Falls past y = -64 within the tick. It is put back at y 80 with no velocity, but keeps the
    // sideways step already made, 0.05 * 0.91.
    Entity lost = body(9.5f, -63.9f, 9.5f, 1.0f, {0.05f, -0.5f, 0});
    tick_entities(store, world, registry);
    // Gravity and drag come first and the water's lift is added after them undamped: -0.08 * 0.91
    // + 0.12 = 0.0472, a slow rise.
    EXPECT_NEAR(vel(swimmer).y, (0 - 0.08f) * 0.91f + 0.12f, 1e-6);
    EXPECT_FLOAT_EQ(pos(bee).y, 70.0f);
    EXPECT_FLOAT_EQ(pos(lost).y, 80.0f);
    EXPECT_EQ(vel(lost), Velocity{});
    EXPECT_NEAR(pos(lost).x, 9.5f + 0.05f * 0.91f, 1e-5);
}

// A body far up from a damaged record takes its step and the step ends, back
// inside the world's reach: the cell loops never run to the end of the i32 range.
TEST_F(PhysicsFixture, AFarBodyStepsBackInsideTheWorld) {
    const float top = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();
    // 3e9 does not fit an i32, and no finite step leads back from infinity. 16777216 is 2^24,
    // where adding 1 to a float gives the same float again, so a loop counting in floats would
    // stand still.
    const float heights[] = {3e9f, top, inf, 16777216.0f};
    for (float y : heights) {
        Entity e = body(0.5f, y, 0.5f, 1.4f, {0.2f, 0.0f, 0.2f});
        tick_entities(store, world, registry);
        const Position& p = pos(e);
        EXPECT_TRUE(within_world_reach({p.x, p.y, p.z})) << y << " went to " << p.y;
        store.despawn(e);
    }
}

TEST(SpawnItem, ScatterAndInitialValues) {
    EntityStore store;
    ItemStack coal{Item::material(MaterialId::Coal), 3};
    Entity a = spawn_item(store, {1, 80, 2}, coal, 0);
    // The last argument decides the sideways scatter: 0 gives -0.125 on both axes, 25399 gives
    // 0.1225. The item also starts 0.4 above the given y.
    Entity b = spawn_item(store, {1, 80, 2}, coal, 25399);
    EXPECT_EQ(*store.get<Velocity>(a), (Velocity{-0.125f, 0.22f, -0.125f}));
    EXPECT_NEAR(store.get<Velocity>(b)->x, 0.1225f, 1e-6);
    EXPECT_NEAR(store.get<Velocity>(b)->z, 0.1225f, 1e-6);
    EXPECT_FLOAT_EQ(store.get<Position>(a)->y, 80.4f);
    EXPECT_EQ(store.get<ItemEntity>(a)->pickup_delay, 10u);
    EXPECT_EQ(store.get<ItemEntity>(a)->stack, coal);
    EXPECT_EQ(store.get<Lifetime>(a)->ticks, 6000u);
}

TEST(ItemLifetime, RemovedOnTheCallAfterItRunsOut) {
    EntityStore store;
    World world;
    world.mark_column_loaded(0, 0);
    Entity e = spawn_item(store, {0, 0, 0}, {Item::block(1), 1}, 0);
    // All 6000 calls must leave the item in place; call 6001 removes it. The pickup delay of 10
    // runs out long before and has to stop at 0, not wrap around.
    for (int i = 0; i < 6000; ++i) ASSERT_EQ(tick_item_lifetimes(store, world), 0u);
    EXPECT_TRUE(store.contains(e));
    EXPECT_EQ(store.get<ItemEntity>(e)->pickup_delay, 0u);
    EXPECT_EQ(tick_item_lifetimes(store, world), 1u);
    EXPECT_FALSE(store.contains(e));
}

TEST(ItemPickup, DelaysThrowerAndPartialPickups) {
    EntityStore store;
    World world;
    world.mark_column_loaded(0, 0);
    Inventory inv0, inv1;
    // Slot 0 stands on the thrown item and slot 1 is 0.5 away, so slot 1 gets it only because the
    // running delay holds back the thrower.
    std::vector<PickupPlayer> players = {{0, {0, 0, 0}, &inv0}, {1, {0.5f, 0, 0}, &inv1}};
    ItemStack stone{Item::block(1), 5};

    // Thrown by slot 0: slot 1 may take it at once.
    Entity thrown = store.spawn(Position{0, 0, 0}, Velocity{}, Hitbox{0.25f, 0.25f}, OnGround{},
                                ItemEntity{stone, 30, std::uint8_t{0}}, Lifetime{6000});
    auto got = tick_item_pickups(store, players);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 1u);
    EXPECT_FALSE(store.contains(thrown));
    EXPECT_EQ(inv1.slots[0], stone);

    // Spawned (no thrower): nobody takes it until the delay runs out; then
    // equal distances go to the first player.
    Entity dropped = spawn_item(store, {0.25f, -0.4f, 0}, stone, 0);
    for (int t = 0; t < 10; ++t) {
        // The pickup is tried before the delay is lowered, so the ten tries see delays 10 down to
        // 1. In the other order the tenth would see 0 and succeed.
        EXPECT_TRUE(tick_item_pickups(store, players).empty());
        tick_item_lifetimes(store, world);
    }
    got = tick_item_pickups(store, players);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 0u);
    EXPECT_FALSE(store.contains(dropped));

    // Partial: room for 10 of 64.
    Inventory nearly_full;
    for (auto& s : nearly_full.slots) s = ItemStack{Item::block(2), 64};
    // The one slot that can take block 1 has room for 64 - 54 = 10, so 54 stay in the entity,
    // which remains in the store.
    nearly_full.slots[3] = ItemStack{Item::block(1), 54};
    std::vector<PickupPlayer> one = {{2, {0, 0, 0}, &nearly_full}};
    Entity big = store.spawn(Position{0, 0, 0}, Velocity{}, Hitbox{0.25f, 0.25f}, OnGround{},
                             ItemEntity{{Item::block(1), 64}, 0, {}}, Lifetime{6000});
    got = tick_item_pickups(store, one);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, (ItemStack{Item::block(1), 10}));
    EXPECT_EQ(store.get<ItemEntity>(big)->stack.count, 54);
    EXPECT_TRUE(tick_item_pickups(store, one).empty());  // no room: nothing reported
    EXPECT_EQ(store.get<ItemEntity>(big)->stack.count, 54);

    // Between 1.4 and 2.4 blocks the item is pulled toward the player.
    Entity near = store.spawn(Position{2, 0, 0}, Velocity{}, Hitbox{0.25f, 0.25f}, OnGround{},
                              ItemEntity{stone, 0, {}}, Lifetime{6000});
    std::vector<PickupPlayer> far_player = {{0, {0, 0, 0}, &inv0}};
    // Must go before the next call: it lies at this player's feet and inv0 has room, so it would
    // be picked up and the result would not be empty.
    store.despawn(big);
    EXPECT_TRUE(tick_item_pickups(store, far_player).empty());
    EXPECT_FLOAT_EQ(store.get<Velocity>(near)->x, -0.16f);
    EXPECT_TRUE(tick_item_pickups(store, {}).empty());
}

TEST(PlayerPush, PushesAlongTheSmallerOverlap) {
    EntityStore store;
    store.spawn(Position{0, 0, 0}, Hitbox{0.6f, 1.0f});
    // The two half widths add up to 0.6. An offset of 0.1 along z leaves an overlap of 0.5, and
    // moving by that much gives z = 0.6; only the velocity on that axis is cleared.
    std::array<float, 3> pos{0, 0, 0.1f}, vel{1, 1, 1};
    push_player_from_entities(store, pos, vel);  // ox 0.6 > oz 0.5: along z
    EXPECT_FLOAT_EQ(pos[2], 0.6f);
    EXPECT_EQ(vel, (std::array<float, 3>{1, 1, 0}));

    std::array<float, 3> centred{0, 0.5f, 0.05f}, v2{1, 1, 1};
    store.spawn(Position{0, 5, 0}, Hitbox{0.6f, 1.0f});  // far above: ignored
    push_player_from_entities(store, centred, v2);
    EXPECT_FLOAT_EQ(centred[2], 0.6f);

    EntityStore s2;
    s2.spawn(Position{0, 0, 0}, Hitbox{0.6f, 1.0f});
    std::array<float, 3> beside{0.05f, 0, 0}, v3{1, 1, 1};
    push_player_from_entities(s2, beside, v3);  // ox 0.55 < oz 0.6: along x, away from the entity
    EXPECT_FLOAT_EQ(beside[0], 0.6f);
    EXPECT_EQ(v3, (std::array<float, 3>{0, 1, 1}));
    std::array<float, 3> centre{0, 0, 0}, v4{1, 1, 1};
    push_player_from_entities(s2, centre, v4);  // equal overlaps go along z, ties toward -z
    EXPECT_FLOAT_EQ(centre[2], -0.6f);
}

}  // namespace
}  // namespace morvatel
