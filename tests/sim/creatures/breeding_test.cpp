// Lovers pair within 8 blocks in store order; a horse and a donkey make a
// mule; babies inherit traits close to their parents'.
#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "entities/genetics.hpp"
#include "sim/creatures/pets.hpp"

using namespace morvatel;
using namespace morvatel::sim::breeding;

namespace {

// The 1000 is the tick at which love ends, not a duration. Lovers differ in x alone, so the
// difference in x is their distance.
Entity lover(EntityStore& store, MobType kind, float x) {
    Entity e = spawn_mob(store, kind, {x, 64, 0});
    store.insert(e, InLove{1000});
    return e;
}

std::size_t babies(EntityStore& store) { return store.count<Baby>(); }

}  // namespace

TEST(Breeding, PairsWithinEightBlocksOfTheSameKindOrHorseAndDonkey) {
    struct Case {
        MobType a, b;
        float gap;
        std::optional<MobType> child;
    };
    // The limit of 8.0 is included. Horse and donkey are tried both ways round, because the order
    // in the store decides which of them is seen first.
    for (const Case& c : {Case{MobType::Cow, MobType::Cow, 8.0f, MobType::Cow},
                          Case{MobType::Cow, MobType::Cow, 8.01f, std::nullopt},
                          Case{MobType::Horse, MobType::Donkey, 3.0f, MobType::Mule},
                          Case{MobType::Donkey, MobType::Horse, 3.0f, MobType::Mule},
                          Case{MobType::Cow, MobType::Sheep, 1.0f, std::nullopt}}) {
        EntityStore store;
        Entity a = lover(store, c.a, 0);
        lover(store, c.b, c.gap);
        auto births = tick_breeding(store, 100);
        ASSERT_EQ(births.size(), c.child ? 1u : 0u) << c.gap;
        if (!c.child) {
            EXPECT_TRUE(store.has<InLove>(a)) << "still waiting for a mate";
            continue;
        }
        EXPECT_EQ(births[0].kind, *c.child);
        // The baby appears halfway between its parents: for a gap of 8 at x 4.
        EXPECT_FLOAT_EQ(births[0].at[0], c.gap / 2);
        // Both timers store the tick at which they end, so the current tick 100 is added to the
        // length.
        EXPECT_EQ(store.get<Baby>(births[0].baby)->until, 100u + BABY_TICKS);
        EXPECT_FALSE(store.has<InLove>(a));
        EXPECT_EQ(store.get<BreedCooldown>(a)->until, 100u + PARENT_REST_TICKS);
    }
}

TEST(Breeding, OfThreeCowsTheFirstTwoPairAndTimersEnd) {
    EntityStore store;
    Entity first = lover(store, MobType::Cow, 0);
    Entity second = lover(store, MobType::Cow, 1);
    // The third cow is nearer to the first than the second is, 0.5 against 1. It is still left
    // over, which shows that store order decides and not distance.
    Entity third = lover(store, MobType::Cow, 0.5f);
    ASSERT_EQ(tick_breeding(store, 100).size(), 1u);
    EXPECT_TRUE(store.has<BreedCooldown>(first));
    EXPECT_TRUE(store.has<BreedCooldown>(second));
    EXPECT_TRUE(store.has<InLove>(third));
    EXPECT_EQ(babies(store), 1u);

    // Love was given until tick 1000, and it is already over in that same tick.
    tick_breeding(store, 1000);
    EXPECT_FALSE(store.has<InLove>(third)) << "love ends at its tick";
    // Growing up removes the Baby part at exactly its end tick, so the count falls to 0.
    tick_breeding(store, 100 + BABY_TICKS);
    EXPECT_EQ(babies(store), 0u) << "grown up";
}

TEST(Breeding, AChildOfDefaultParentsStaysNearThem) {
    // The seeds include 0 and the largest 32-bit value, the ends where mixing a seed is most
    // likely to go wrong.
    for (std::uint32_t seed : {0u, 1u, 77u, 123456u, 0xffffffffu}) {
        Genetics g = genetics::breed(Genetics{}, Genetics{}, seed);
        for (auto t : g.tint) EXPECT_GE(t, 245) << seed;
        EXPECT_GE(g.scale, 0.8f);
        EXPECT_LE(g.scale, 1.2f);
        // Tighter than the range above: with both parents at 1.0 a child may differ by no more
        // than 0.04.
        EXPECT_NEAR(g.scale, 1.0f, 0.04f);
        EXPECT_NEAR(g.yield_trait, 128, 12);
    }
}
