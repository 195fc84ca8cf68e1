/*
 * Steers brigand bands by daylight, health and distance, lets knights strike them on a fixed beat,
 * and counts dead members off their hideouts. The rules read and write parts of the mobs in an
 * EntityStore: MobAi for state, yaw and ticks, Health for damage, and HomeHideout for the way
 * home. The tests set these by hand and call a rule directly, so no other step moves a mob or
 * advances its counters in between.
 */
#include <gtest/gtest.h>

#include "entities/brigand_home.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "sim/creatures/brigands.hpp"
#include "sim/villages/village_life.hpp"
#include "world/world.hpp"

using namespace morvatel;

namespace {

struct Band {
    EntityStore store;
    // Sets health as a share of the kind's own maximum. A share of 0 gives a mob that is dead but
    // still in the store, as the hideout test needs.
    Entity add(MobType kind, float x, float health_fraction = 1.0f) {
        Entity e = spawn_mob(store, kind, {x, 64.0f, 0.5f});
        Health* h = store.get<Health>(e);
        h->current = h->max * health_fraction;
        return e;
    }
    AiState state(Entity e) { return store.get<MobAi>(e)->state; }
    bool charging(Entity e) { return std::holds_alternative<ai_state::Chase>(state(e)); }
};

const std::array<float, 3> PLAYER{0.5f, 64.0f, 0.5f};

}  // namespace

TEST(Brigands, LightDecidesWhoCharges) {
    // Tick 12000 is the brightest time and tick 0 the darkest. Light is the same 6000 ticks to
    // either side.
    EXPECT_FLOAT_EQ(brigand::light_level(12000), 1.0f);
    EXPECT_FLOAT_EQ(brigand::light_level(0), 0.05f);
    EXPECT_NEAR(brigand::light_level(6000), 0.15f, 1e-5);
    EXPECT_NEAR(brigand::light_level(18000), 0.15f, 1e-5);

    struct Case {
        std::uint32_t time;
        MobType kind;
        float distance;
        bool charges;
    };
    // A Brigand at distance 10 stays calm in full light, while a Berserker charges from 30. At
    // tick 0 a Marauder charges from 23.9 but not from 24.0, so that limit is excluded.
    const Case cases[] = {
        {12000, MobType::Brigand, 10.0f, false}, {12000, MobType::Berserker, 30.0f, true},
        {0, MobType::Marauder, 23.9f, true},     {0, MobType::Marauder, 24.0f, false},
        {6000, MobType::Brigand, 15.0f, true},   {0, MobType::Brigand, 16.5f, false},
    };
    for (const Case& c : cases) {
        Band b;
        Entity e = b.add(c.kind, PLAYER[0] + c.distance);
        brigand::tick_brigand_overrides(b.store, std::span(&PLAYER, 1), c.time);
        EXPECT_EQ(b.charging(e), c.charges) << c.time << " " << c.distance;
        if (c.charges) {
            // The mob stands east of the player and has to look towards -x. Yaw runs from +x
            // towards +z, so that is half a turn.
            EXPECT_NEAR(b.store.get<MobAi>(e)->yaw, 3.14159f, 1e-4) << "faces the player";
        }
    }
}

TEST(Brigands, HurtBrigandsHeadHomeAndBusyOnesAreLeftAlone) {
    Band b;
    Entity hurt = b.add(MobType::Brigand, 2.5f, 0.2f);
    b.store.insert(hurt, HomeHideout{{2, 64, 30}});
    // As badly hurt as the first one but with no home to go to, so it charges like a healthy one.
    Entity homeless = b.add(MobType::Brigand, 3.5f, 0.2f);
    Entity fleeing = b.add(MobType::Brigand, 4.5f);
    b.store.get<MobAi>(fleeing)->state = ai_state::Flee{5};
    brigand::tick_brigand_overrides(b.store, std::span(&PLAYER, 1), 0);
    EXPECT_EQ(b.state(hurt), AiState(ai_state::Wander{80}));
    // The way home leads to the middle of the block, (2.5, 30.5). From (2.5, 0.5) that is 0 in x
    // and 30 in z, a quarter turn.
    EXPECT_NEAR(b.store.get<MobAi>(hurt)->yaw, std::atan2(30.5f - 0.5f, 0.0f), 1e-4);
    EXPECT_TRUE(b.charging(homeless));
    EXPECT_EQ(b.state(fleeing), AiState(ai_state::Flee{5}));

    Band none;
    Entity e = none.add(MobType::Berserker, 1.0f);
    // An empty list of players must be accepted. The berserker stands so close to PLAYER that it
    // would charge if that player were passed.
    brigand::tick_brigand_overrides(none.store, {}, 0);
    EXPECT_FALSE(none.charging(e)) << "no players, no steering";
}

TEST(Knights, StrikeBesideThemEveryTwentyTicksAndKeepGuard) {
    Band b;
    Entity knight = b.add(MobType::Knight, 0.0f);
    b.store.get<MobAi>(knight)->state = ai_state::Guard{0, 0};
    Entity near = b.add(MobType::Brigand, 1.5f);
    // At 1.9 this one is just out of reach, while the brigand at 1.5 is within it.
    Entity far = b.add(MobType::Marauder, -1.9f);
    const float full = b.store.get<Health>(near)->current;

    EXPECT_EQ(brigand::tick_knight_strikes(b.store), 1u);
    EXPECT_FLOAT_EQ(b.store.get<Health>(near)->current, full - 8.0f);
    EXPECT_EQ(b.store.get<Health>(near)->invulnerable_ticks, 10u);
    EXPECT_EQ(b.state(knight), AiState(ai_state::Guard{0, 0}));

    // Clears the pause the first hit gave the brigand. From here on only the knight's own beat can
    // hold back a strike.
    b.store.get<Health>(near)->invulnerable_ticks = 0;
    for (std::uint32_t t = 1; t < 20; ++t) {
        // The beat is read from the knight's tick counter, which the strike function doesn't
        // advance here. Strikes fall at 0 and 20 and at no tick between.
        b.store.get<MobAi>(knight)->ticks = t;
        EXPECT_EQ(brigand::tick_knight_strikes(b.store), 0u) << t;
    }
    b.store.get<MobAi>(knight)->ticks = 20;
    EXPECT_EQ(brigand::tick_knight_strikes(b.store), 1u);
    EXPECT_FLOAT_EQ(b.store.get<Health>(near)->current, full - 16.0f);

    b.store.despawn(near);
    // 100 is a multiple of 20, so the knight is on its beat and distance is the one thing left to
    // stop it.
    b.store.get<MobAi>(knight)->ticks = 100;
    EXPECT_EQ(brigand::tick_knight_strikes(b.store), 0u) << "1.9 away is out of reach";
    EXPECT_FLOAT_EQ(b.store.get<Health>(far)->current, b.store.get<Health>(far)->max);
}

TEST(Brigands, ADeadBandMemberEmptiesEveryHideoutAtItsHome) {
    World w;
    const BlockPos home{10, 60, 10};
    // Two hideouts share one centre and a third lies elsewhere. One death takes the first from 2
    // to 1, leaves the second at 0 where an unsigned count would wrap, and doesn't touch the
    // third.
    w.hideouts[{0, 0}] = HideoutData{.centre = home, .alive = 2};
    w.hideouts[{1, 0}] = HideoutData{.centre = home, .alive = 0};
    w.hideouts[{2, 0}] = HideoutData{.centre = {99, 60, 99}, .alive = 3};
    Band b;
    Entity dead = b.add(MobType::Marauder, 5.0f, 0.0f);
    b.store.insert(dead, HomeHideout{home});
    (void)b.add(MobType::Brigand, 6.0f);  // alive, no home: counts nowhere
    village_life::count_brigand_deaths(w, b.store);
    EXPECT_EQ(w.hideouts.at({0, 0}).alive, 1u);
    EXPECT_EQ(w.hideouts.at({1, 0}).alive, 0u) << "never below 0";
    EXPECT_EQ(w.hideouts.at({2, 0}).alive, 3u);
}
