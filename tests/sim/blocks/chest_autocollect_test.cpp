/*
 * Drops item stacks near chests of several tiers, runs a single autocollect tick and compares the
 * returned count with what is left in the store and in the slots. The count covers stacks that
 * were taken whole, so a partial fit moves items and still returns 0. Chests live in the World and
 * drops in the EntityStore, and the tick is handed both.
 */
#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "items/chest.hpp"
#include "sim/blocks/chest_autocollect.hpp"

namespace morvatel {
namespace chest_cases {

Entity drop_at(EntityStore& store, float x, float y, float z, ItemStack stack) {
    return store.spawn(Position{x, y, z}, ItemEntity{std::move(stack)});
}

TEST(ChestAutocollect, ReachAndTier) {
    struct Case {
        ChestTier tier;
        float dx;
        std::uint32_t taken;
    };
    const Case cases[] = {
        {ChestTier::Diamond, 4.0f, 1}, {ChestTier::Diamond, 4.01f, 0}, {ChestTier::Zedaru, 1.0f, 1},
        {ChestTier::Iron, 0.5f, 0},    {ChestTier::Basic, 0.0f, 0},
    };
    // The drop is shifted from the chest's centre (0.5, 0.5, 0.5) along x alone, so dx is the
    // distance itself. A Diamond chest still takes a stack at exactly 4.0 and no longer at 4.01,
    // while Iron and Basic chests take nothing even at 0.5 and 0.0.
    for (const Case& c : cases) {
        World w;
        EntityStore store;
        w.insert_chest({0, 0, 0}, ChestData::for_tier(c.tier));
        drop_at(store, 0.5f + c.dx, 0.5f, 0.5f, {Item::block(4), 3});
        EXPECT_EQ(chest::tick_chest_autocollect(w, store), c.taken) << int(c.tier) << " at " << c.dx;
        // One entity was spawned, so a taken stack must leave the store empty and a refused one
        // must still be there.
        EXPECT_EQ(store.size(), 1u - c.taken);
    }
}

TEST(ChestAutocollect, PartialFitLeavesTheRestLying) {
    World w;
    EntityStore store;
    ChestData c = ChestData::for_tier(ChestTier::Zedaru);
    // Another item fills every slot to 64, so slot 5 is the one place the drop can go. It takes 10
    // of the 64 (54 + 10 = 64) and 54 stay on the ground.
    for (Slot& s : c.slots) s = ItemStack{Item::block(2), 64};
    c.slots[5] = ItemStack{Item::block(4), 54};  // room for 10
    w.insert_chest({0, 0, 0}, c);
    Entity e = drop_at(store, 1.0f, 0.5f, 0.5f, {Item::block(4), 64});
    EXPECT_EQ(chest::tick_chest_autocollect(w, store), 0u);
    ASSERT_TRUE(store.contains(e));
    EXPECT_EQ(store.get<ItemEntity>(e)->stack.count, 54);
    EXPECT_EQ(w.chest_at({0, 0, 0})->slots[5]->count, 64);
}

TEST(ChestAutocollect, NearestChestTakesIt) {
    World w;
    EntityStore store;
    w.insert_chest({0, 0, 0}, ChestData::for_tier(ChestTier::Diamond));
    w.insert_chest({3, 0, 0}, ChestData::for_tier(ChestTier::Diamond));
    // The drop is 2.5 from the first chest's centre and 0.5 from the second's, both within reach.
    // The farther chest was inserted first, so picking by insertion order would fail here.
    drop_at(store, 3.0f, 0.5f, 0.5f, {Item::block(4), 1});
    EXPECT_EQ(chest::tick_chest_autocollect(w, store), 1u);
    EXPECT_FALSE(w.chest_at({0, 0, 0})->slots[0]);
    EXPECT_TRUE(w.chest_at({3, 0, 0})->slots[0]);
}

}  // namespace chest_cases
}  // namespace morvatel
