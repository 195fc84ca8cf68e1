// Owned companions and virurarees under their owner's orders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"
#include "entities/mob_ai.hpp"
#include "entities/species_ai.hpp"
#include "entities/virurare.hpp"

namespace morvatel {
namespace {

using species_ai::LocalOwner;

// Googletest builds a new fixture for each test, so every test starts with an empty store and one
// owner: number 0, at (0.5, 64, 0.5), with yaw 0. Tests move, turn or clear the owners before a
// dispatch, because the dispatchers see the owners only through the list passed to them.
struct Pets : ::testing::Test {
    EntityStore store;
    std::vector<LocalOwner> owners{{0, {0.5f, 64.0f, 0.5f}, 0.0f}};

    // Spawns through spawn_mob and then replaces the whole CompanionData. The kind must therefore
    // be one that spawns with that component, such as Cat, Fox or Parrot, since the pointer is
    // dereferenced unchecked.
    Entity companion(MobType kind, std::array<float, 3> at, CompanionState state,
                     std::string key = "local-player-0") {
        Entity e = spawn_mob(store, kind, at);
        *store.get<CompanionData>(e) = CompanionData{{std::move(key)}, state};
        return e;
    }
    // Sets just the owner key and the state, so the laying and feather timers keep what spawn_mob
    // gave them.
    Entity virurare(std::array<float, 3> at, VirurareAiState state, std::string key = "local-player-0") {
        Entity e = spawn_mob(store, MobType::Virurare, at);
        VirurareData& v = *store.get<VirurareData>(e);
        v.ownership.owner_pubkey = std::move(key);
        v.state = state;
        return e;
    }
    // The reference points into the store, whose rows can move when entities are added or removed,
    // so the tests fetch it anew instead of keeping it.
    Velocity& vel(Entity e) { return *store.get<Velocity>(e); }
    const Position& pos(Entity e) { return *store.get<Position>(e); }
    VirurareAiState vstate(Entity e) { return store.get<VirurareData>(e)->state; }
    float flat_speed(Entity e) { return std::hypot(vel(e).x, vel(e).z); }
};

// The prefix is case sensitive and the rest must be a whole decimal number. One plus sign and
// leading zeros are accepted; a minus sign, a space or a trailing letter gives no number.
TEST(LocalOwnerNumber, OnlyWellFormedLocalKeysName) {
    const auto none = std::optional<std::uint64_t>{};
    // 18446744073709551615 is the largest 64-bit value and still counts. One more must give none;
    // if it wrapped to 0, that key would pass for the first owner's.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"local-player-0", 0},
        {"local-player-+3", 3},
        {"local-player-007", 7},
        {"local-player-18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"local-player-18446744073709551616", none},
        {"local-player-", none},
        {"local-player-+", none},
        {"local-player--1", none},
        {"local-player-1a", none},
        {"local-player- 1", none},
        {"LOCAL-PLAYER-1", none},
        {"3f9a0c", none},
        {"", none},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(species_ai::local_owner_number(key), want) << key;
}

TEST_F(Pets, AFollowingParrotRisesTowardItsOwnerAtMostItsSpeed) {
    // The dispatcher turns the catalogue speed into velocity by dividing it by 20.
    const float speed = mob_def(MobType::Parrot).speed / 20.0f;
    owners[0].position = {0.5f, 64.0f, 10.5f};
    Entity high = companion(MobType::Parrot, {0.5f, 50.0f, 0.5f}, CompanionState::Follow);
    Entity near = companion(MobType::Parrot, {0.5f, 64.5f, 0.5f}, CompanionState::Follow);
    species_ai::dispatch_companions(store, owners);
    // The target height is 64 + 1 = 65, so this parrot is 15 blocks below it and its rise is
    // capped at the full speed.
    EXPECT_FLOAT_EQ(vel(high).y, speed);
    // From 64.5 to 65 is half a block, which gives half the speed, so the climb eases off near the
    // target height.
    EXPECT_FLOAT_EQ(vel(near).y, 0.5f * speed) << "aims one block above the owner's feet";
    // The horizontal part also runs at full speed: the climb takes nothing away from it.
    EXPECT_NEAR(vel(high).z, speed, 1e-6f);
    EXPECT_NEAR(vel(high).x, 0.0f, 1e-6f);
    // Yaw is measured from the x axis towards z, so an owner straight ahead on +z gives a quarter
    // turn.
    EXPECT_NEAR(store.get<MobAi>(high)->yaw, std::numbers::pi_v<float> / 2, 1e-5f);
}

// The near bound is inclusive: at 2.5 blocks the cat comes, at 2.49 it rests. An owner 60 blocks
// off, or one not in the list, gives it nothing to walk to.
TEST_F(Pets, FollowingCompanionsKeepTheirBounds) {
    struct Case {
        const char* what;
        float dz;
        const char* key;
        CompanionState state;
        bool moves;
    };
    const Case cases[] = {
        {"at 2.5 it comes", 2.5f, "local-player-0", CompanionState::Follow, true},
        {"nearer than 2.5 it rests", 2.49f, "local-player-0", CompanionState::Follow, false},
        {"just under 48 it comes", 47.9f, "local-player-0", CompanionState::Follow, true},
        {"at 60 it stands", 60.0f, "local-player-0", CompanionState::Follow, false},
        {"a slot that is not here", 10.0f, "local-player-4", CompanionState::Follow, false},
        {"a remote owner in Follow", 10.0f, "9be1a7c03d", CompanionState::Follow, false},
        {"a remote owner in Stay", 10.0f, "9be1a7c03d", CompanionState::Stay, false},
        {"Stay", 10.0f, "local-player-0", CompanionState::Stay, false},
    };
    for (const Case& c : cases) {
        // Without this the cats of earlier cases would stay in the store and be dispatched again.
        store.clear();
        Entity cat = companion(MobType::Cat, {0.5f, 64.0f, 0.5f + c.dz}, c.state, c.key);
        // The cat starts in motion, so a resting case passes only if the dispatcher sets the
        // horizontal velocity to zero, not if it merely skips the cat.
        vel(cat) = Velocity{0.3f, 0.0f, 0.3f};
        species_ai::dispatch_companions(store, owners);
        EXPECT_EQ(flat_speed(cat) > 0, c.moves) << c.what;
        if (c.moves) {
            // The starting velocity has a flat speed of about 0.42, so this check tells a newly
            // set velocity from a leftover one.
            EXPECT_NEAR(flat_speed(cat), mob_def(MobType::Cat).speed / 20.0f, 1e-5f) << c.what;
        }
    }
}

// Here the dispatcher must not write at all, unlike for an owned cat in Stay, which it halts. The
// seeded velocity has to come through unchanged.
TEST_F(Pets, WanderingBusyAndWildCompanionsAreLeftAlone) {
    Entity wandering = companion(MobType::Fox, {0.5f, 64.0f, 10.5f}, CompanionState::Wander);
    Entity fleeing = companion(MobType::Cat, {0.5f, 64.0f, 10.5f}, CompanionState::Stay);
    // A fleeing MobAi state outranks the Stay order, so the cat isn't stopped in the middle of its
    // flight.
    store.get<MobAi>(fleeing)->state = ai_state::Flee{};
    Entity wild = companion(MobType::Cat, {0.5f, 64.0f, 10.5f}, CompanionState::Stay, "");
    for (Entity e : {wandering, fleeing, wild}) vel(e) = Velocity{0.1f, 0.0f, 0.2f};
    species_ai::dispatch_companions(store, owners);
    for (Entity e : {wandering, fleeing, wild}) EXPECT_EQ(vel(e), (Velocity{0.1f, 0.0f, 0.2f}));
}

TEST_F(Pets, APerchedParrotSitsOnTheTurningOwnersShoulder) {
    Entity parrot = companion(MobType::Parrot, {9.0f, 70.0f, 9.0f}, CompanionState::Perch);
    vel(parrot) = Velocity{0.1f, 0.1f, 0.1f};
    // One dispatch puts the parrot on the shoulder from any distance and clears its velocity. With
    // yaw 0 the offset from the owner is (0.4, 1.4, 0.2).
    species_ai::dispatch_companions(store, owners);
    EXPECT_FLOAT_EQ(pos(parrot).x, 0.9f);
    EXPECT_FLOAT_EQ(pos(parrot).y, 65.4f);
    EXPECT_FLOAT_EQ(pos(parrot).z, 0.7f);
    EXPECT_EQ(vel(parrot), Velocity{});

    // The offset turns with the owner: (0.4, 0.2) in x and z becomes (0.2, -0.4) after a quarter
    // turn, hence 0.7 and 0.1.
    owners[0].yaw = std::numbers::pi_v<float> / 2;
    species_ai::dispatch_companions(store, owners);
    EXPECT_NEAR(pos(parrot).x, 0.7f, 1e-5f);
    EXPECT_NEAR(pos(parrot).z, 0.1f, 1e-5f);

    // Its owner gone, it stays where it was.
    owners.clear();
    species_ai::dispatch_companions(store, owners);
    EXPECT_NEAR(pos(parrot).x, 0.7f, 1e-5f);
}

TEST_F(Pets, AKickTurnsIntoAHundredTickFlight) {
    // The last number of the state is the tick at which it ends. The kick holds at tick 9 and is
    // over at tick 10 itself.
    Entity v = virurare({0.5f, 64.0f, 2.0f}, {VirurareAiKind::Kick, 0, 10});
    species_ai::dispatch_virurarees(store, owners, 9);
    EXPECT_EQ(vstate(v).kind, VirurareAiKind::Kick);
    species_ai::dispatch_virurarees(store, owners, 10);
    // The flight's end is counted from the tick of the change: 10 + 100 = 110.
    EXPECT_EQ(vstate(v), (VirurareAiState{VirurareAiKind::Flee, 0, 110}));
    species_ai::dispatch_virurarees(store, owners, 109);
    EXPECT_EQ(vstate(v).kind, VirurareAiKind::Flee);
    species_ai::dispatch_virurarees(store, owners, 110);
    EXPECT_EQ(vstate(v).kind, VirurareAiKind::Follow);

    // A charge has no flight after it; when its time is up the animal goes straight back to
    // Follow.
    Entity charging = virurare({0.5f, 64.0f, 2.0f}, {VirurareAiKind::Charge, 0, 200});
    species_ai::dispatch_virurarees(store, owners, 200);
    EXPECT_EQ(vstate(charging).kind, VirurareAiKind::Follow);
}

TEST_F(Pets, AnOwnedVirurareFollowsWithinItsLeash) {
    const float speed = mob_def(MobType::Virurare).speed / 20.0f;
    // With the owner at z 0.5 the distances are 4, 24 and 24.1 blocks. Both 4 and 24 still count
    // as inside their bounds.
    Entity close = virurare({0.5f, 64.0f, 4.5f}, {VirurareAiKind::Follow});
    Entity mid = virurare({0.5f, 64.0f, 24.5f}, {VirurareAiKind::Follow});
    Entity far = virurare({0.5f, 64.0f, 24.6f}, {VirurareAiKind::Follow});
    Entity sitting = virurare({0.5f, 64.0f, 10.5f}, {VirurareAiKind::Sit});
    for (Entity e : {close, far, sitting}) vel(e) = Velocity{0.2f, 0.0f, 0.2f};
    species_ai::dispatch_virurarees(store, owners, 1);
    EXPECT_EQ(flat_speed(close), 0.0f) << "within 4 it rests";
    EXPECT_NEAR(vel(mid).z, -speed, 1e-6f);
    // Beyond 24 blocks Follow gives way to Wander for this tick.
    EXPECT_EQ(vstate(far).kind, VirurareAiKind::Wander);
    EXPECT_EQ(vstate(sitting).kind, VirurareAiKind::Sit);
    EXPECT_EQ(flat_speed(sitting), 0.0f);
    // The same call that returns the far one to Follow also steers it, so the pull reaches past
    // the leash on every other tick.
    species_ai::dispatch_virurarees(store, owners, 2);
    EXPECT_EQ(vstate(far).kind, VirurareAiKind::Follow) << "out of reach it flips back and is pulled on";
    EXPECT_NEAR(vel(far).z, -speed, 1e-6f);
}

// The timed state is settled before the check for a busy MobAi, so a flight can end on tick 50
// while the velocity stays untouched.
TEST_F(Pets, ABusyOrRemotelyOwnedVirurareIsNotSteered) {
    Entity busy = virurare({0.5f, 64.0f, 10.5f}, {VirurareAiKind::Flee, 0, 50});
    store.get<MobAi>(busy)->state = ai_state::Flee{};
    Entity remote = virurare({0.5f, 64.0f, 10.5f}, {VirurareAiKind::Follow}, "9be1a7c03d");
    for (Entity e : {busy, remote}) vel(e) = Velocity{0.2f, 0.0f, 0.2f};
    species_ai::dispatch_virurarees(store, owners, 50);
    EXPECT_EQ(vstate(busy).kind, VirurareAiKind::Follow) << "its timer still ends";
    EXPECT_EQ(vel(busy), (Velocity{0.2f, 0.0f, 0.2f}));
    // An owner who isn't local can't be found in the list, so the animal swaps between Wander and
    // Follow from tick to tick, and in Follow it stands still.
    EXPECT_EQ(vstate(remote).kind, VirurareAiKind::Wander);
    species_ai::dispatch_virurarees(store, owners, 51);
    EXPECT_EQ(vstate(remote).kind, VirurareAiKind::Follow);
    EXPECT_EQ(flat_speed(remote), 0.0f);
}

}  // namespace
}  // namespace morvatel
