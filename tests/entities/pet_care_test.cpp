// Parrots warn their owners of hostile mobs, at most once per 200 ticks, and
// come off the shoulder when their owner is hurt.
#include <gtest/gtest.h>

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"

namespace morvatel {
namespace {

// Overwrites the companion data that spawn_mob gave the parrot. The pointer is dereferenced
// unchecked, so the component must already be there. The cases below measure distance from this
// spot.
Entity parrot(EntityStore& store, std::string owner, CompanionState state = CompanionState::Follow) {
    Entity e = spawn_mob(store, MobType::Parrot, {0, 64, 0});
    *store.get<CompanionData>(e) = CompanionData{{std::move(owner)}, state};
    return e;
}

TEST(ParrotAlarms, OwnedParrotsOffCooldownWithAHostileStrictlyWithin16) {
    struct Case {
        const char* owner;
        float hostile_at;
        std::optional<std::uint64_t> quiet_until;
        bool squawks;
    };
    const std::uint64_t tick = 1000;
    // The brigand stands straight along z, so hostile_at is the whole distance: 15.99 raises the
    // alarm, 16.0 does not. The last two cases pin the end of the cooldown: at tick 1000 a limit
    // of 1001 still silences the parrot, a limit of 1000 no longer does.
    for (const Case& c : {Case{"local-player-0", 15.99f, std::nullopt, true},
                          Case{"local-player-0", 16.0f, std::nullopt, false},
                          Case{"", 2.0f, std::nullopt, false},
                          Case{"local-player-0", 2.0f, tick + 1, false},
                          Case{"local-player-0", 2.0f, tick, true}}) {
        EntityStore store;
        Entity p = parrot(store, c.owner);
        if (c.quiet_until) store.insert(p, AlarmCooldown{*c.quiet_until});
        // The cow is one block away in every case, so an alarm caused by a harmless mob would
        // break the cases that expect none.
        spawn_mob(store, MobType::Cow, {1, 64, 0});
        spawn_mob(store, MobType::Brigand, {0, 64, c.hostile_at});
        auto alarms = companion::parrot_alarms(store, tick);
        ASSERT_EQ(alarms.size(), c.squawks ? 1u : 0u) << c.owner << " " << c.hostile_at;
        if (c.squawks) {
            EXPECT_EQ(alarms[0].first, p);
        }
    }
}

TEST(ParrotAlarms, AHurtOwnerLosesTheirPerchedParrotsOnly) {
    EntityStore store;
    Entity mine = parrot(store, "local-player-0", CompanionState::Perch);
    Entity staying = parrot(store, "local-player-0", CompanionState::Stay);
    Entity theirs = parrot(store, "local-player-1", CompanionState::Perch);
    // The other two parrots each differ from the first in one point, state or owner, so a missing
    // check on either would drop a second bird.
    auto dropped = companion::dismount_perched_pets_on_damage(store, "local-player-0");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, mine);
    EXPECT_EQ(store.get<CompanionData>(mine)->state, CompanionState::Follow);
    EXPECT_EQ(store.get<CompanionData>(staying)->state, CompanionState::Stay);
    EXPECT_EQ(store.get<CompanionData>(theirs)->state, CompanionState::Perch);
}

}  // namespace
}  // namespace morvatel
