/*
 * Runs the behaviour of bees, sharks, hyenas, bears and stranded fish one tick at a time and
 * checks the state, velocity or hits that come out. Most tests spawn into a bare store and call a
 * dispatcher with player positions, a world or both, plus a tick or time of day; the bear and one
 * bee test call the AI step directly. Progress lives in the creature's own data between calls, so
 * loops step through consecutive ticks. Stings and bites name their target by its index in the
 * player list.
 */
#include "entities/danger_species.hpp"

#include <gtest/gtest.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/hyena_ai.hpp"
#include "entities/squid_ai.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

using Players = std::vector<std::array<float, 3>>;

TEST(Bees, AnAttackerFiveBlocksAwayNeverAngersTheBee) {
    EntityStore store;
    Entity bee = spawn_mob(store, MobType::Bee, {0.0f, 70.0f, 0.0f});
    // Zero is the attacker's index in the player list. The next test uses the same setup at 3
    // blocks and does anger the bee, so distance makes the difference.
    store.insert(bee, LastAttacker{0});
    const Players far{{5.0f, 70.0f, 0.0f}};
    for (std::uint64_t t = 1; t <= 200; ++t) {
        *store.get<Position>(bee) = {0.0f, 70.0f, 0.0f};  // it drifts; keep it put
        EXPECT_TRUE(species_ai::dispatch_bees(store, far, t).empty());
        ASSERT_NE(store.get<BeeData>(bee)->state.kind, BeeStateKind::Angry) << t;
    }
}

// Anger starts at tick 100 and the sting comes 60 ticks later, at 160. The 59 dispatches between
// must return nothing.
TEST(Bees, AnAngryBeeStingsAtSixtyTicksEvenWithoutItsTarget) {
    for (bool attacker_left : {false, true}) {
        EntityStore store;
        Entity bee = spawn_mob(store, MobType::Bee, {0.0f, 70.0f, 0.0f});
        store.insert(bee, LastAttacker{0});
        Players near{{3.0f, 70.0f, 0.0f}};
        ASSERT_TRUE(species_ai::dispatch_bees(store, near, 100).empty());
        ASSERT_EQ(store.get<BeeData>(bee)->state.kind, BeeStateKind::Angry);
        EXPECT_GT(store.get<Velocity>(bee)->x, 0.0f) << "pursues";
        // With the list emptied, the sting still names target 0, so a returned index can lie
        // outside the list that was passed in.
        if (attacker_left) near.clear();
        for (std::uint64_t t = 101; t < 160; ++t) ASSERT_TRUE(species_ai::dispatch_bees(store, near, t).empty()) << t;
        auto stings = species_ai::dispatch_bees(store, near, 160);
        ASSERT_EQ(stings.size(), 1u);
        EXPECT_EQ(stings[0].bee, bee);
        EXPECT_EQ(stings[0].target, 0u);
    }
}

TEST(Bees, DriftTargetsNeverDropBelowOne) {
    // A default bee picks a drift target on these multiples of 40. Starting at height 0.2, a
    // downward drift would end below 1 without a lower limit.
    for (std::uint64_t t = 40; t < 400; t += 40) {
        auto [bee, order] = bee_ai::tick_bee(BeeData{}, {0.0f, 0.2f, 0.0f}, std::nullopt, t);
        ASSERT_EQ(order.kind, bee_ai::BeeOrderKind::FlyTo);
        EXPECT_GE(order.point[1], 1.0f);
    }
}

TEST(Sharks, HuntOnlySwimmersWithinReach) {
    World world;
    world.set_block(0, 60, 0, block::WATER);   // the swimmer's cell
    world.set_block(10, 60, 0, block::STONE);  // a wader stands on ground
    EntityStore store;
    spawn_mob(store, MobType::Shark, {1.0f, 60.0f, 0.0f});
    // This player's feet are at y 61, in the cell above the stone and not in water, so there is no
    // bite.
    EXPECT_TRUE(species_ai::dispatch_sharks(store, world, Players{{10.5f, 61.0f, 0.5f}}, 1).empty());
    // The tick is 1 again and the wader is listed first. The bite must report 1, the swimmer's
    // place in the full list, not its place among swimmers.
    auto bites = species_ai::dispatch_sharks(store, world, Players{{10.5f, 61.0f, 0.5f}, {0.5f, 60.2f, 0.5f}}, 1);
    ASSERT_EQ(bites.size(), 1u);
    EXPECT_EQ(bites[0].target, 1u);
}

TEST(Hyenas, RestByDayHuntByNightPursueWhenProvoked) {
    struct Case {
        std::uint32_t time;
        std::uint32_t provoked;
        std::uint32_t mode;
    };
    // Mode 0 rests, 1 hunts and 2 pursues. Time 4500 is already day, while 4499 and 19501 are
    // night. At 12000 a provocation of 600 keeps the pursuit going, but 1 runs out within this
    // dispatch and the hyena rests.
    const Case cases[] = {{4500, 0, 0}, {4499, 0, 1}, {19501, 0, 1}, {12000, 600, 2}, {12000, 1, 0}};
    for (const Case& c : cases) {
        EntityStore store;
        Entity h = spawn_mob(store, MobType::Hyena, {0.0f, 64.0f, 0.0f});
        if (c.provoked) *store.get<HyenaData>(h) = HyenaData{2, c.provoked, 0};
        *store.get<Velocity>(h) = {1.0f, 0.0f, 0.0f};
        species_ai::dispatch_hyenas(store, Players{{0.0f, 64.0f, 10.0f}}, c.time);
        EXPECT_EQ(store.get<HyenaData>(h)->mode, c.mode) << c.time << " " << c.provoked;
        // Rest damps the velocity to 0.3 of its value instead of clearing it; hunting and pursuit
        // head for the player on +z.
        if (c.mode == 0) EXPECT_FLOAT_EQ(store.get<Velocity>(h)->x, 0.3f);
        else EXPECT_GT(store.get<Velocity>(h)->z, 0.0f);
    }
}

TEST(Bears, ForageEatRestAndAnger) {
    World world;
    world.set_block(0, 63, 0, block::STONE);
    world.set_block(3, 64, 0, 34);  // ripe wheat
    world.set_block(-1, 64, 0, 34);  // just as near; the smaller dx wins
    BearData bear;
    // Both crops are two blocks away, at dx 2 and dx -2, so the tie rule decides and the bear goes
    // for x -1.
    const BlockPos at{1, 64, 0};
    bear_ai::tick(bear, world, at, 20);
    ASSERT_EQ(bear.state.kind, BearStateKind::Approach);
    EXPECT_EQ(bear.state.x, -1);
    bear_ai::tick(bear, world, {0, 64, 0}, 21);
    ASSERT_EQ(bear.state.kind, BearStateKind::EatCrop);
    bear_ai::BearEffect eaten{};
    // The loop stops at the first effect, because a further tick would overwrite it. The bound of
    // 80 keeps a bear that never eats from looping for ever.
    for (std::uint64_t t = 22; t < 80 && eaten.kind == bear_ai::BearEffectKind::None; ++t)
        eaten = bear_ai::tick(bear, world, {0, 64, 0}, t);
    EXPECT_EQ(eaten.kind, bear_ai::BearEffectKind::EatCrop);
    EXPECT_EQ(eaten.at, (BlockPos{-1, 64, 0}));
    EXPECT_EQ(bear.cooldown, 1200u);
    // These 200 ticks are well short of the 1200 tick cooldown set by the meal.
    for (std::uint64_t t = 100; t < 300; ++t) bear_ai::tick(bear, world, at, t);
    EXPECT_EQ(bear.state.kind, BearStateKind::Forage) << "resting bears ignore the wheat next to them";
}

TEST(WaterCreatures, AStrandedFishSuffocatesAfterSixtyTicks) {
    World world;
    world.set_block(0, 64, 0, block::STONE);
    EntityStore store;
    Entity fish = spawn_mob(store, MobType::Fish, {0.5f, 65.0f, 0.5f});
    const float full = store.get<Health>(fish)->current;
    // Fish carry SquidData, so the squid dispatcher handles them too. The first dry tick, 1000,
    // starts the count: 1059 is still harmless and 1060 costs one point of health.
    for (std::uint64_t t = 1000; t < 1060; ++t) species_ai::dispatch_squids(store, world, t);
    EXPECT_EQ(store.get<Health>(fish)->current, full);
    species_ai::dispatch_squids(store, world, 1060);
    EXPECT_EQ(store.get<Health>(fish)->current, full - 1.0f);
}

}  // namespace
}  // namespace morvatel
