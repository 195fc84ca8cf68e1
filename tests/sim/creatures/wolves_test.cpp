// Tamed wolves: following by distance, sitting on order, siding with the
// owner and biting on a fixed beat.
#include <gtest/gtest.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "sim/creatures/pets.hpp"

using namespace morvatel;
using namespace morvatel::sim::wolves;

namespace {

// Gives the wolf the same owner key that the tests below pass for the player, "local-player-0", so
// the two match. Just the kind of the state is set; its target and end tick stay at their
// defaults.
WolfData owned(WolfAiKind kind) {
    WolfData w;
    w.state = {kind};
    w.ownership.owner_pubkey = "local-player-0";
    return w;
}

}  // namespace

TEST(TamedWolves, StateAndOrderByDistanceToTheOwner) {
    struct Case {
        WolfAiKind from;
        float distance;
        WolfAiKind to;
        OrderKind order;
    };
    // The wolf stands at x = 0 and its owner at x = distance, so the gap is exact. An idle wolf
    // starts to follow at 8.0 but not at 8.001. A following one still walks at 2.5, stands at 2.0,
    // and at 32.5 gives up and turns idle. A seated one ignores a gap of 20.
    for (const Case& c : {Case{WolfAiKind::Idle, 8.0f, WolfAiKind::Follow, OrderKind::Stand},
                          Case{WolfAiKind::Idle, 8.001f, WolfAiKind::Idle, OrderKind::Stand},
                          Case{WolfAiKind::Follow, 32.5f, WolfAiKind::Idle, OrderKind::LostOwner},
                          Case{WolfAiKind::Follow, 20.0f, WolfAiKind::Follow, OrderKind::MoveToOwner},
                          Case{WolfAiKind::Follow, 2.5f, WolfAiKind::Follow, OrderKind::MoveToOwner},
                          Case{WolfAiKind::Follow, 2.0f, WolfAiKind::Follow, OrderKind::Stand},
                          Case{WolfAiKind::Sit, 20.0f, WolfAiKind::Sit, OrderKind::Stand}}) {
        auto [w, order] = tick_wolf(owned(c.from), {0, 64, 0}, std::array<float, 3>{c.distance, 64, 0}, 100);
        EXPECT_EQ(w.state.kind, c.to) << c.distance;
        EXPECT_EQ(order.kind, c.order) << c.distance;
    }
    auto [w, order] = tick_wolf(owned(WolfAiKind::Follow), {0, 64, 0}, std::nullopt, 100);
    EXPECT_EQ(order.kind, OrderKind::Stand) << "an owner who is not here";
}

TEST(TamedWolves, ARemoteOwnerKeyNeverMovesTheWolf) {
    EntityStore store;
    WolfData w = owned(WolfAiKind::Follow);
    w.ownership.owner_pubkey = "npub1someone";
    Entity e = spawn_mob(store, MobType::Wolf, {0, 64, 0});
    *store.get<WolfData>(e) = w;
    // Starts from a speed other than 0, so the 0 read afterwards shows that the run stopped the
    // wolf. The player 20 blocks away would draw a wolf of their own, as the distance table shows.
    store.get<Velocity>(e)->x = 0.3f;
    run_tamed_wolves(store, {{"local-player-0", {20, 64, 0}}}, 5);
    EXPECT_EQ(store.get<Velocity>(e)->x, 0.0f);
    EXPECT_EQ(store.get<WolfData>(e)->state.kind, WolfAiKind::Follow);
}

TEST(TamedWolves, OwnersWolvesSideWithThemUnlessSeated) {
    EntityStore store;
    Entity standing = spawn_mob(store, MobType::Wolf, {0, 64, 0});
    *store.get<WolfData>(standing) = owned(WolfAiKind::Follow);
    Entity seated = spawn_mob(store, MobType::Wolf, {1, 64, 0});
    *store.get<WolfData>(seated) = owned(WolfAiKind::Sit);
    Entity cow = spawn_mob(store, MobType::Cow, {5, 64, 0});
    Entity pig = spawn_mob(store, MobType::Pig, {6, 64, 0});

    // The third value of the state is the end tick: an attack by the owner at tick 100 holds until
    // 130, 30 ticks on, while a hurt owner at 130 gives 220, 90 ticks on.
    pivot_owner_wolves(store, "local-player-0", cow, false, 100, OwnerEvent::Attacked);
    EXPECT_EQ(store.get<WolfData>(standing)->state, (WolfAiState{WolfAiKind::AttackHostile, cow.to_bits(), 130}));
    EXPECT_EQ(store.get<WolfData>(seated)->state.kind, WolfAiKind::Sit);
    // The seated wolf takes no target, yet the tick of the owner's attack is still recorded on it.
    EXPECT_EQ(store.get<WolfData>(seated)->ownership.last_owner_attack_tick, 100u);

    pivot_owner_wolves(store, "local-player-0", pig, false, 110, OwnerEvent::Hurt);
    // Tick 110 lies before the end tick 130, so the pig is passed over. At 130 itself the hold is
    // over and the wolf turns to it.
    EXPECT_EQ(store.get<WolfData>(standing)->state.target, cow.to_bits()) << "keeps its target until the end tick";
    pivot_owner_wolves(store, "local-player-0", pig, false, 130, OwnerEvent::Hurt);
    EXPECT_EQ(store.get<WolfData>(standing)->state, (WolfAiState{WolfAiKind::AttackRecentAttacker, pig.to_bits(), 220}));
}

TEST(TamedWolves, BitesEveryTwentyTicksWithinReach) {
    struct Case {
        float gap;
        std::uint64_t tick;
        float health_lost;
    };
    // Reach includes 1.8 and leaves out 1.81. Tick 40 is a multiple of 20 and bites for 3 health;
    // tick 41 is off the beat, so even a gap of 1.0 costs the cow nothing.
    for (const Case& c : {Case{1.8f, 40, 3.0f}, Case{1.81f, 40, 0.0f}, Case{1.0f, 41, 0.0f}}) {
        EntityStore store;
        Entity wolf = spawn_mob(store, MobType::Wolf, {0, 64, 0});
        Entity cow = spawn_mob(store, MobType::Cow, {c.gap, 64, 0});
        const float full = store.get<Health>(cow)->current;
        tick_wolf_attack(store, wolf, {0, 64, 0}, cow, c.tick, 0.2f);
        EXPECT_FLOAT_EQ(store.get<Health>(cow)->current, full - c.health_lost) << c.gap << " at " << c.tick;
        // The cow lies towards +x, so the wolf must push that way in the cases without a bite too.
        EXPECT_GT(store.get<Velocity>(wolf)->x, 0.0f);
    }
}
