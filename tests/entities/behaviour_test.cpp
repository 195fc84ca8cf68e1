/*
 * Drives mobs one tick at a time over a small stone field and checks the states, velocities and
 * component data they are left with. Field owns the world, block registry and entity store, so
 * each test built on it starts from a fresh floor. General states run through step, while goats,
 * rabbits and horses are driven by their own dispatchers, which take the tick as an argument.
 * Starting states and positions are written straight into the components, which puts a mob right
 * at a threshold without simulating the way there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "entities/health.hpp"
#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/goat_ai.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/rabbit_ai.hpp"
#include "entities/salt_lick.hpp"
#include "entities/species_ai.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

using Players = std::vector<std::array<float, 3>>;

// A stone floor at y 64 over columns -2..2 in both directions, all loaded.
struct Field : ::testing::Test {
    World world;
    BlockRegistry registry;
    EntityStore store;

    Field() {
        // With columns 16 blocks wide, blocks -32 to 47 are exactly the columns -2 to 2 marked
        // loaded below, so the floor and the loaded area end at the same edge.
        for (std::int32_t x = -32; x < 48; ++x)
            for (std::int32_t z = -32; z < 48; ++z) world.set_block(x, 64, z, block::STONE);
        for (std::int32_t cx = -2; cx <= 2; ++cx)
            for (std::int32_t cz = -2; cz <= 2; ++cz) world.mark_column_loaded(cx, cz);
    }
    // Places the mob at y 65, on top of the floor blocks at 64, and overwrites the state it
    // spawned with so that the test knows where it starts. Tests that need a decision on the very
    // next step pass Idle{0} instead of the default.
    Entity mob(MobType kind, float x, float z, AiState state = ai_state::Idle{40}) {
        Entity e = spawn_mob(store, kind, {x, 65, z});
        store.get<MobAi>(e)->state = state;
        return e;
    }
    // This and vel dereference what the store returns without a check, so the entity must still
    // exist and carry the component.
    MobAi& ai(Entity e) { return *store.get<MobAi>(e); }
    Velocity& vel(Entity e) { return *store.get<Velocity>(e); }
    void step(const Players& players) { tick_mob_ai(store, world, registry, players); }
};

TEST_F(Field, NothingRunsWithoutPlayersAndRiddenMountsStayFrozen) {
    Entity cow = mob(MobType::Cow, 0.5f, 0.5f, ai_state::Wander{50});
    Entity horse = mob(MobType::Horse, 5.5f, 0.5f, ai_state::Wander{50});
    store.insert(horse, Ridden{});
    // An empty player list must leave even the tick counter alone. That is why the cow stands at 5
    // after the second loop and not at 10.
    for (int t = 0; t < 5; ++t) step({});
    EXPECT_EQ(ai(cow).ticks, 0u);
    EXPECT_EQ(vel(cow), Velocity{});
    for (int t = 0; t < 5; ++t) step({{20, 65, 20}});
    EXPECT_EQ(ai(cow).ticks, 5u);
    EXPECT_EQ(ai(horse).ticks, 0u);
    // The state is compared with its countdown, so a ridden horse that merely stood still while
    // its wander ran down would fail here.
    EXPECT_EQ(ai(horse).state, AiState{ai_state::Wander{50}});
    EXPECT_EQ(vel(horse), Velocity{});
}

TEST_F(Field, CampfireRadiusFollowsItsFuel) {
    world.set_block(4, 65, 0, block::CAMPFIRE);
    for (auto [fuel, radius] : {std::pair{4096u, 6.0f}, {100u, 2.0f}}) {
        // The block stays in place for both rounds and only its data changes, so the fuel alone
        // accounts for the different radius.
        world.insert_campfire({4, 65, 0}, CampfireData{fuel});
        // Idle{0} has run out, so the cow picks its next state on the single step below.
        Entity cow = mob(MobType::Cow, 0.5f, 0.5f, ai_state::Idle{0});
        step({{30, 65, 30}});
        auto* at = std::get_if<ai_state::Campfire>(&ai(cow).state);
        ASSERT_TRUE(at) << fuel;
        EXPECT_EQ(at->radius, radius);
        EXPECT_EQ((BlockPos{at->x, at->y, at->z}), (BlockPos{4, 65, 0}));
        // The cow has settled at the fire; the next round needs a new one that still has to
        // choose.
        store.despawn(cow);
    }
}

TEST_F(Field, AChaserGivesUpOnlyOnEveryTenthTick) {
    Entity brigand = mob(MobType::Brigand, 0.5f, 0.5f, ai_state::Chase{});
    // The three steps bring the counter to 8, 9 and 10. The player is 20 blocks off throughout,
    // yet the chase ends only on the step that reaches 10.
    ai(brigand).ticks = 7;
    const Players far{{20.5f, 65, 0.5f}};
    step(far);
    step(far);
    EXPECT_EQ(ai(brigand).ticks, 9u);
    EXPECT_TRUE(std::holds_alternative<ai_state::Chase>(ai(brigand).state));
    EXPECT_GT(vel(brigand).x, 0.0f) << "it runs at the player meanwhile";
    step(far);
    EXPECT_TRUE(std::holds_alternative<ai_state::Idle>(ai(brigand).state));
}

// A chaser stops at arm's length: one that walked on into the player stood
// inside their body, and their game looked out from inside its model.
TEST_F(Field, AChaserStopsAtArmsLength) {
    struct Case {
        const char* what;
        float player_x;
        bool moves;
    };
    // The brigand stands at x 0.5, so the gaps are 2, 1, 0.7 and 0 blocks: the stopping distance
    // lies from 0.7 up to less than 1. Standing still does not end the chase, which is why the
    // state is checked in each case.
    const Case cases[] = {
        {"two blocks off: it closes in", 2.5f, true},
        {"a block off: still closing", 1.5f, true},
        {"touching: it stands", 1.2f, false},
        {"on the same spot: it stands", 0.5f, false},
    };
    for (const Case& c : cases) {
        Entity brigand = mob(MobType::Brigand, 0.5f, 0.5f, ai_state::Chase{});
        step({{c.player_x, 65, 0.5f}});
        EXPECT_EQ(vel(brigand).x > 0.0f, c.moves) << c.what;
        EXPECT_TRUE(std::holds_alternative<ai_state::Chase>(ai(brigand).state)) << c.what;
        store.despawn(brigand);
    }
}

TEST_F(Field, StrandedLandMobsHeadForTheNearestDryColumn) {
    // A pool 40 wide: at its middle no dry column lies within 16.
    for (std::int32_t x = -20; x < 20; ++x)
        for (std::int32_t z = -20; z < 20; ++z) world.set_block(x, 65, z, block::WATER);
    // From x 0.5 the nearest dry column, x = 20, starts 19.5 blocks away, beyond the search. From
    // x 18.5 it is only 1.5 away, so that cow has somewhere to go.
    Entity deep = mob(MobType::Cow, 0.5f, 0.5f, ai_state::Wander{50});
    Entity shore = mob(MobType::Cow, 18.5f, 0.5f, ai_state::Wander{50});
    Entity fish = mob(MobType::Fish, 0.5f, 4.5f, ai_state::Wander{50});
    // A starting push, so that the zeros below show the cow was stopped and not merely that it
    // never moved.
    vel(deep) = Velocity{0.1f, 0, 0.1f};
    for (int t = 0; t < 3; ++t) step({{0.5f, 70, 0.5f}});
    EXPECT_EQ(vel(deep).x, 0.0f);
    EXPECT_EQ(vel(deep).z, 0.0f);
    EXPECT_EQ(ai(deep).state, AiState{ai_state::Wander{50}}) << "the state waits";
    EXPECT_NEAR(ai(shore).yaw, 0.0f, 1e-6) << "dry land is straight ahead in +x";
    EXPECT_GT(vel(shore).x, 0.0f);
    EXPECT_EQ(ai(fish).ticks, 3u) << "swimmers are at home and keep stepping their state";
}

TEST_F(Field, CanWalkToLedgesWallsAndWater) {
    // Ground at 64 everywhere except a pit at x = 5 going down to 63 (one
    // block) and at x = 8 going down to 60 (four blocks).
    world.set_block(5, 64, 0, block::AIR);
    // The field's floor is one block thick, so a pit needs a bottom of its own. Here the standing
    // height falls from 65 to 64; at x = 8 it falls from 65 to 61.
    world.set_block(5, 63, 0, block::STONE);
    for (std::int32_t y = 61; y <= 64; ++y) world.set_block(8, y, 0, block::AIR);
    world.set_block(8, 60, 0, block::STONE);
    world.set_block(11, 65, 0, block::STONE);  // a wall
    world.set_block(13, 65, 0, block::WATER);  // water in the body's cells
    struct Case {
        const char* name;
        float x;
        bool avoid_drops;
        bool want;
    };
    // At x 5.5 a body 0.7 wide spans 5.15 to 5.85, wholly over the pit, so avoid_drops alone
    // decides. At 5.2 it begins at 4.85 and still has column 4 beneath it, which is why the
    // careful check further down passes.
    const Case cases[] = {
        {"flat ground", 2.5f, true, true},
        {"one-block drop, careful", 5.5f, true, false},
        {"one-block drop, bold", 5.5f, false, true},
        {"four-block drop, bold", 8.5f, false, false},
        {"wall", 11.5f, false, false},
        {"water in the body", 13.5f, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(can_walk_to({c.x, 65, 0.5f}, world, registry, c.avoid_drops, 0.7f, 0.85f), c.want) << c.name;
    // The width-0.7 body reaches over the pit edge: a corner on ground is enough.
    EXPECT_TRUE(can_walk_to({5.2f, 65, 0.5f}, world, registry, true, 0.7f, 0.85f));
    // At the ends of the i32 range the answer still comes at once: open air, no ground.
    for (float y : {3e9f, -3e9f, 3.4e38f})
        EXPECT_FALSE(can_walk_to({2.5f, y, 0.5f}, world, registry, false, 0.7f, 0.85f)) << y;
}

TEST(SaltLick, HealsGrazersNearALickOnEveryHundredthTick) {
    World world;
    world.salt_licks.insert({8, 64, 0});
    world.salt_licks.insert({8, 64, 1});
    struct Case {
        const char* name;
        MobType kind;
        float x, current, max;
        std::uint64_t tick;
        float want;
    };
    // An x of 0.5 is 8 blocks from the lick's middle at 8.5, and -0.5 is 9. A heal is worth 2
    // points: 4 becomes 6, and 7.5 stops at its maximum of 8. Health already above the maximum is
    // not pulled down, so 12 of 10 stays 12.
    const Case cases[] = {
        {"cow 8 away", MobType::Cow, 0.5f, 9, 10, 100, 10},
        {"cow 9 away", MobType::Cow, -0.5f, 9, 10, 100, 9},
        {"tick 150", MobType::Cow, 0.5f, 5, 10, 150, 5},
        {"two licks heal once", MobType::Pig, 0.5f, 4, 10, 200, 6},
        {"capped at max", MobType::Sheep, 0.5f, 7.5f, 8, 100, 8},
        {"above max kept", MobType::Goat, 0.5f, 12, 10, 100, 12},
        {"wolf", MobType::Wolf, 0.5f, 4, 8, 100, 4},
        {"donkey", MobType::Donkey, 0.5f, 4, 8, 100, 4},
        {"chicken", MobType::Chicken, 0.5f, 2, 4, 100, 2},
    };
    for (const Case& c : cases) {
        // The licks are shared but the store is new for each case, so no animal from an earlier
        // case is healed along with this one.
        EntityStore store;
        Entity e = spawn_mob(store, c.kind, {c.x, 64.5f, 0.5f});
        *store.get<Health>(e) = Health{c.current, c.max, 0, 0};
        salt_lick::tick_salt_lick_regen(store, world, c.tick);
        EXPECT_EQ(store.get<Health>(e)->current, c.want) << c.name;
    }
}

// The first tick at or after `from` whose shared draw satisfies `pred`.
template <class Pred>
std::uint64_t tick_where(std::uint64_t from, Pred pred) {
    while (!pred(from)) ++from;
    // The search has no upper bound, so pred must hold at some tick from the start onwards or the
    // loop does not end.
    return from;
}

TEST_F(Field, GoatsChargeTogetherAndRamOnlyWithinReach) {
    // The draw's constant and the 600 have to agree with the roll that starts a charge in
    // dispatch_goats; otherwise t0 is just another tick and both goats stay as they were. The draw
    // depends on the tick and not on the goat, so both set off together.
    const std::uint64_t t0 = tick_where(1, [](std::uint64_t t) { return species_ai::draw(t, 2591408147u) % 600 == 0; });
    Entity near_goat = mob(MobType::Goat, 0.5f, 0.5f);
    Entity far_goat = mob(MobType::Goat, 0.5f, 4.5f);
    Players players{{3.5f, 65, 2.5f}};
    auto impacts = species_ai::dispatch_goats(store, players, t0);
    EXPECT_TRUE(impacts.empty());
    for (Entity g : {near_goat, far_goat}) {
        // The charge carries its own end, t0 + 30, which is the tick passed to the second
        // dispatch.
        EXPECT_EQ(store.get<GoatData>(g)->state, (GoatState{GoatStateKind::Charge, 0, t0 + 30}));
        EXPECT_GT(vel(g).x, 0.0f);
    }
    // When the charge ends: 2.0 away rams, 2.3 away does not.
    store.get<Position>(near_goat)->x = 1.5f;
    store.get<Position>(near_goat)->z = 2.5f;
    store.get<Position>(far_goat)->x = 1.2f;
    store.get<Position>(far_goat)->z = 2.5f;
    // Both charges end on this tick, but only the goat within reach reports an impact, with its
    // own position as the origin. The other goes into cooldown without one.
    impacts = species_ai::dispatch_goats(store, players, t0 + 30);
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(impacts[0].target, 0u);
    EXPECT_EQ(impacts[0].origin[0], 1.5f);
    EXPECT_EQ(store.get<GoatData>(far_goat)->state.kind, GoatStateKind::Cooldown);
}

TEST_F(Field, RabbitsFleeWithHysteresis) {
    Entity calm = mob(MobType::Rabbit, 6.5f, 0.5f);
    Entity scared = mob(MobType::Rabbit, 0.5f, 6.5f);
    // Both rabbits are 6 blocks from the player and last hopped at tick 100. Only the mode
    // differs, 0 resting against 2 fleeing, so the different outcomes come from the mode and not
    // from the distance.
    store.get<RabbitData>(calm)->last_hop_tick = 100;
    *store.get<RabbitData>(scared) = RabbitData{100, 2};
    Players players{{0.5f, 65, 0.5f}};
    species_ai::dispatch_rabbits(store, players, 110);
    EXPECT_EQ(store.get<RabbitData>(calm)->mode, 0) << "resting at 6 blocks keeps its rhythm";
    EXPECT_EQ(vel(calm), Velocity{});
    EXPECT_EQ(store.get<RabbitData>(scared)->mode, 2) << "a fleeing rabbit keeps fleeing within 8";
    EXPECT_GT(vel(scared).z, 0.0f);
    EXPECT_EQ(vel(scared).y, 0.3f);
    EXPECT_EQ(store.get<RabbitData>(scared)->last_hop_tick, 100u);

    // Now 3 blocks away, inside the distance of 4 that starts a flight. The other rabbit is then
    // moved to 9, past the 8 that ends one; between the two a rabbit keeps the mode it has.
    store.get<Position>(calm)->x = 3.5f;
    species_ai::dispatch_rabbits(store, players, 111);
    EXPECT_EQ(*store.get<RabbitData>(calm), (RabbitData{111, 2})) << "within 4 it flees";
    store.get<Position>(scared)->z = 9.5f;
    species_ai::dispatch_rabbits(store, players, 140);
    EXPECT_EQ(*store.get<RabbitData>(scared), (RabbitData{140, 1})) << "past 8 it hops again";
}

TEST_F(Field, HorsesWanderOnTheGroundPlaneUnlessRidden) {
    // Finds a tick on which the 5 in 100 roll for a wander succeeds. The constant has to match the
    // one dispatch_horses draws with, or the free horse may not set off at t0.
    const std::uint64_t t0 = tick_where(1, [](std::uint64_t t) { return species_ai::draw(t, 1597334677u) % 100 < 5; });
    Entity free = mob(MobType::Horse, 0.5f, 0.5f);
    Entity ridden = mob(MobType::Horse, 10.5f, 0.5f);
    store.insert(ridden, Ridden{});
    species_ai::dispatch_horses(store, t0);
    const HorseData& h = *store.get<HorseData>(free);
    EXPECT_EQ(h.state.kind, HorseAiKind::Wander);
    ASSERT_TRUE(h.wander_target);
    // The target keeps the horse's own height of 65, and its distance is measured over x and z
    // only.
    EXPECT_EQ((*h.wander_target)[1], 65.0f);
    EXPECT_LE(std::hypot((*h.wander_target)[0] - 0.5f, (*h.wander_target)[2] - 0.5f), 12.0f);
    // Equal to a default HorseData, so the ridden horse was given neither a state nor a target on
    // a tick when the roll succeeded.
    EXPECT_EQ(*store.get<HorseData>(ridden), HorseData{});
    EXPECT_EQ(vel(ridden), Velocity{});
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// Brigands, marauders, berserkers and hyenas keep away from tamed cats; a
// player beside one is not seen by them.
struct CatGuard : Field {
    Entity cat(float x, float z, bool owned) {
        Entity e = mob(MobType::Cat, x, z);
        // The owner key is all that sets a tamed cat apart from a stray here; without it the cat
        // keeps the ownership it spawned with.
        if (owned) store.get<CompanionData>(e)->ownership.owner_pubkey = "local-player-0";
        return e;
    }
};

TEST_F(CatGuard, ShyKindsBackAwayFromANearTamedCatAtHalfSpeed) {
    cat(10.5f, 0.5f, true);
    Entity brigand = mob(MobType::Brigand, 0.5f, 0.5f, ai_state::Chase{});
    Entity far = mob(MobType::Marauder, 30.5f, 0.5f, ai_state::Chase{});
    // The player at x 5 stands between the brigand and the cat, so chasing would mean moving in
    // +x. A negative x velocity shows that backing away from the cat comes before the chase.
    step({{5, 65, 0.5f}});
    const float half = mob_def(MobType::Brigand).speed / 20.0f * 0.5f;
    EXPECT_NEAR(vel(brigand).x, -half, 1e-6f) << "away from the cat, 10 blocks off";
    EXPECT_NEAR(vel(brigand).z, 0.0f, 1e-6f);
    EXPECT_TRUE(std::holds_alternative<ai_state::Chase>(ai(brigand).state)) << "its state waits";
    // 20 blocks from the cat it does not back off, but the player beside the cat is lost from sight.
    EXPECT_TRUE(std::holds_alternative<ai_state::Idle>(ai(far).state));
}

TEST_F(CatGuard, APlayerBesideATamedCatIsUnseenByShyKinds) {
    // The player is 11 blocks from the brigand and 3 from the cat, which is 14 from the brigand.
    for (bool owned : {true, false}) {
        Entity c = cat(0.5f, 20.5f, owned);
        // Idle{0} lets the brigand look for a target on this step. The round with the stray is the
        // control: there the brigand does take up the chase from 11 blocks, so distance cannot be
        // what hides the player in the other round.
        Entity brigand = mob(MobType::Brigand, 0.5f, 6.5f, ai_state::Idle{0});
        step({{0.5f, 65, 17.5f}});
        EXPECT_EQ(std::holds_alternative<ai_state::Chase>(ai(brigand).state), !owned) << "owned cat " << owned;
        // Both must go before the next round, or the tamed cat would still hide the player when
        // the stray is tested.
        store.despawn(c);
        store.despawn(brigand);
    }
}

}  // namespace
}  // namespace morvatel
