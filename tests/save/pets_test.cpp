/*
 * Checks two steps between a live world and its record. tamed_mobs_to_saved picks from an
 * EntityStore the creatures to keep and turns them into saved forms, while place_stored_bodies
 * edits a WorldSave in place and returns a text counting what it moved. The first test finds its
 * results by index, so it relies on them following spawn order. The second mixes bodies inside and
 * outside the limits, to show that good places stay exactly as they were.
 */
#include <gtest/gtest.h>

#include <limits>

#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "save/player_items.hpp"
#include "save/save.hpp"
#include "world/block_ids.hpp"
#include "world/chunk.hpp"
#include "world/physics.hpp"

using namespace morvatel;

// Nine mobs go in and five come out. Left out are the wolf with no owner, the horse with kept_by
// unset, the cat with default CompanionData and the cow spawned with no data.
TEST(TamedMobsToSaved, KeepsOwnedAndAuthoredMobsOnly) {
    EntityStore store;
    WolfData wild;
    WolfData attacking;
    attacking.ownership.owner_pubkey = "local-player-0";
    // An attack in progress: the wolf must be saved as a plain Follow, so neither 5 nor 6 reaches
    // the record.
    attacking.state = {WolfAiKind::AttackHostile, 5, 6};
    store.spawn(Position{1, 2, 3}, MobKind{MobType::Wolf}, wild);
    store.spawn(Position{4, 5, 6}, MobKind{MobType::Wolf}, attacking);

    HorseData free_horse;
    HorseData donkey;
    // 0 is a keeper like any other; it is an unset kept_by that leaves a horse out.
    donkey.kept_by = 0;
    donkey.pack = ChestData::for_tier(ChestTier::Basic);
    donkey.pack->slots[0] = ItemStack{Item::block(3), 5};
    HorseData horse;
    horse.kept_by = 1;
    store.spawn(Position{}, MobKind{MobType::Horse}, free_horse);
    store.spawn(Position{7, 8, 9}, MobKind{MobType::Donkey}, donkey);
    store.spawn(Position{1, 1, 1}, MobKind{MobType::Horse}, horse);

    CompanionData parrot{{"k", 1, 2}, CompanionState::Perch};
    store.spawn(Position{2, 2, 2}, MobKind{MobType::Parrot}, parrot);
    store.spawn(Position{3, 3, 3}, MobKind{MobType::Cat}, CompanionData{});
    store.spawn(Position{9, 9, 9}, MobKind{MobType::Cow}, Authored{});
    store.spawn(Position{9, 9, 8}, MobKind{MobType::Cow});

    auto saved = save::tamed_mobs_to_saved(store);
    ASSERT_EQ(saved.size(), 5u);

    const auto& wolf = std::get<WolfData>(saved[0].data.value);
    EXPECT_EQ(saved[0].x, 4);
    EXPECT_EQ(wolf.state, WolfAiState{WolfAiKind::Follow});
    EXPECT_EQ(wolf.ownership, attacking.ownership);

    const auto& d = std::get<SavedTamedPetData::Steed2>(saved[1].data.value);
    EXPECT_EQ(d.kind, MobType::Donkey);
    EXPECT_EQ(d.pack, donkey.pack);
    // The pack is saved in the record's own field and left empty inside the data, so the load is
    // held once.
    EXPECT_FALSE(d.data.pack);
    const auto& h = std::get<SavedTamedPetData::Steed2>(saved[2].data.value);
    EXPECT_FALSE(h.pack);

    EXPECT_EQ(std::get<SavedTamedPetData::Companion2>(saved[3].data.value),
              (SavedTamedPetData::Companion2{MobType::Parrot, parrot.ownership, CompanionState::Perch}));
    EXPECT_EQ(std::get<SavedTamedPetData::Authored>(saved[4].data.value).kind, MobType::Cow);
    // Both cows have x 9 and y 9; z 9 rather than 8 shows that the Authored one was kept.
    EXPECT_EQ(saved[4].z, 9);
}

// A damaged number in a world record never puts a pet or a cart (and its
// load) outside the world: each is put back at the nearest place inside.
TEST(StoredBodies, AreHeldInsideTheWorldsReach) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    WorldSave save;
    auto pet_at = [](float x, float y, float z) {
        return SavedTamedPet{x, y, z, SavedTamedPetData{SavedTamedPetData::Authored{MobType::Cow}}};
    };
    // NaN compares false with both limits, so it has no nearest side; it is expected to become 0,
    // while -3e9 and -1e30 go to the lower limits.
    save.tamed_pets = {pet_at(3.5f, 70.0f, -2.5f), pet_at(0.5f, 3e9f, 0.5f), pet_at(-3e9f, -1e30f, nan)};
    CartData far_cart;
    far_cart.cell = {std::numeric_limits<std::int32_t>::max(), 64, 5};
    far_cart.came_from = CartCell{std::numeric_limits<std::int32_t>::max() - 1, 64, 5};
    far_cart.speed = 0.4f;
    far_cart.cargo.slots[0] = ItemStack{Item::block(block::STONE), 5};
    CartData near_cart;
    near_cart.cell = {4, 64, 5};
    // Above and below the world's rows no track can be, nor a rider inside the reach.
    CartData top_cart, bottom_cart;
    top_cart.cell = {-5, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
    bottom_cart.cell = {7, -1, 7};
    save.carts = {near_cart, far_cart, top_cart, bottom_cart};

    // This call changes save, so it must come before the checks below. Two of three pets and three
    // of four carts are counted.
    EXPECT_EQ(place_stored_bodies(save),
              "2 creatures outside the world's reach put back inside, 3 carts outside the world's reach put back inside");
    auto place = [](const SavedTamedPet& p) { return std::array{p.x, p.y, p.z}; };
    EXPECT_EQ(place(save.tamed_pets[0]), (std::array{3.5f, 70.0f, -2.5f}));
    EXPECT_EQ(place(save.tamed_pets[1]), (std::array{0.5f, SKY_Y, 0.5f}));
    EXPECT_EQ(place(save.tamed_pets[2]), (std::array{-PLAYABLE_DISTANCE, VOID_Y, 0.0f}));
    EXPECT_EQ(save.carts[0], near_cart);
    const CartData& held = save.carts[1];
    EXPECT_TRUE(within_world_reach(cart::body_position(held.cell)));
    EXPECT_EQ(held.cell[1], 64);
    // Once the cart is moved, the cell it came from is no longer its neighbour, so it is cleared.
    EXPECT_FALSE(held.came_from);
    EXPECT_EQ(held.cargo, far_cart.cargo) << "its load goes with it";
    EXPECT_EQ(save.carts[2].cell, (CartCell{-5, WORLD_HEIGHT - 1, -static_cast<std::int32_t>(PLAYABLE_DISTANCE)}));
    EXPECT_EQ(save.carts[3].cell, (CartCell{7, 0, 7}));
    for (const CartData& c : save.carts) {
        const auto body = cart::body_position(c.cell);
        // The rider sits RIDER_LIFT above the cart's body, so the top row must leave room for
        // both.
        EXPECT_TRUE(within_world_reach({body[0], body[1] + cart::RIDER_LIFT, body[2]})) << c.cell[0] << ", " << c.cell[1];
    }
    EXPECT_EQ(place_stored_bodies(save), "") << "a second pass finds nothing to move";
}
