#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "save/save.hpp"

using namespace morvatel;

TEST(TamedMobsToSaved, KeepsOwnedAndAuthoredMobsOnly) {
    EntityStore store;
    WolfData wild;
    WolfData attacking;
    attacking.ownership.owner_pubkey = "local-player-0";
    attacking.state = {WolfAiKind::AttackHostile, 5, 6};
    store.spawn(Position{1, 2, 3}, MobKind{MobType::Wolf}, wild);
    store.spawn(Position{4, 5, 6}, MobKind{MobType::Wolf}, attacking);

    HorseData free_horse;
    HorseData donkey;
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
    EXPECT_FALSE(d.data.pack);
    const auto& h = std::get<SavedTamedPetData::Steed2>(saved[2].data.value);
    EXPECT_FALSE(h.pack);

    EXPECT_EQ(std::get<SavedTamedPetData::Companion2>(saved[3].data.value),
              (SavedTamedPetData::Companion2{MobType::Parrot, parrot.ownership, CompanionState::Perch}));
    EXPECT_EQ(std::get<SavedTamedPetData::Authored>(saved[4].data.value).kind, MobType::Cow);
    EXPECT_EQ(saved[4].z, 9);
}
