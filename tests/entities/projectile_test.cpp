/*
 * Fires projectiles at blocks and mobs and checks their flight and what a hit does. Each test
 * builds its own Range, launches with shoot, which credits a player slot, or with spawn_unowned,
 * which credits nobody, and then advances the flight with tick. The value tick returns is the
 * number of mobs struck, so a block hit counts as 0.
 */
#include "entities/projectile.hpp"

#include <gtest/gtest.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

struct Range {
    EntityStore store;
    World world;
    BlockRegistry registry;
    std::uint32_t tick() { return projectile::tick_projectiles(store, world, registry); }
};

TEST(Projectiles, FallUnderGravityWithoutDrag) {
    Range r;
    Entity ball = projectile::shoot(r.store, {0, 70, 0}, {1, 0, 0}, projectile::SLINGSHOT, 0);
    const float y0 = r.store.get<Position>(ball)->y;
    for (int i = 0; i < 10; ++i) r.tick();
    // Gravity of 0.025 is added before each move, so ten ticks fall 0.025 * (1 + 2 + ... + 10) =
    // 1.375. Along x the ball starts 0.4 ahead of the shooter and covers a steady 0.9 per tick;
    // drag would shorten that.
    EXPECT_NEAR(y0 - r.store.get<Position>(ball)->y, 1.375f, 1e-4f);
    EXPECT_NEAR(r.store.get<Position>(ball)->x - 0.4f, 9.0f, 1e-4f);
}

TEST(Projectiles, ABlockHitStrikesNoMobInThatCell) {
    Range r;
    r.world.set_block(2, 64, 0, block::STONE);
    // The cow stands inside the stone's cell, and the arrow's step from x 1.9 to 2.4 enters that
    // cell, so the block has to win over the mob.
    Entity cow = spawn_mob(r.store, MobType::Cow, {2.5f, 64.0f, 0.5f});
    const float full = r.store.get<Health>(cow)->current;
    Entity arrow = projectile::spawn_unowned(r.store, {1.9f, 64.5f, 0.5f}, {0.5f, 0.025f, 0}, 4.0f);
    EXPECT_EQ(r.tick(), 0u);
    EXPECT_FALSE(r.store.contains(arrow));
    EXPECT_EQ(r.store.get<Health>(cow)->current, full);
}

TEST(Projectiles, OnlyTheFirstOfTwoOverlappingTargetsIsStruck) {
    Range r;
    Entity a = spawn_mob(r.store, MobType::Cow, {3.0f, 64.0f, 0.0f});
    Entity b = spawn_mob(r.store, MobType::Cow, {3.0f, 64.0f, 0.0f});
    const float full = r.store.get<Health>(a)->current;
    projectile::shoot(r.store, {1.7f, 64.5f, 0.0f}, {1, 0, 0}, projectile::BOW, 1);
    EXPECT_EQ(r.tick(), 1u);
    const float ha = r.store.get<Health>(a)->current, hb = r.store.get<Health>(b)->current;
    // Adds two booleans to demand that exactly one cow was hurt. Which one is left open, as both
    // stand on the same spot.
    EXPECT_EQ((ha < full) + (hb < full), 1);
    EXPECT_FLOAT_EQ(std::min(ha, hb), full - 4.0f);
    Entity struck = ha < full ? a : b;
    ASSERT_TRUE(r.store.has<LastAttacker>(struck));
    EXPECT_EQ(r.store.get<LastAttacker>(struck)->slot, 1u);
}

TEST(Projectiles, WhatAHitChanges) {
    struct Case {
        const char* name;
        MobType kind;
        // Selects spawn_unowned in place of shoot; `launch` is then not used.
        bool dispenser;
        projectile::Launch launch;
        std::uint32_t invulnerable;
        bool wanders, marked, damaged;
    };
    const Case cases[] = {
        {"rubber ball on a calm cow", MobType::Cow, false, projectile::SLINGSHOT, 0, true, true, true},
        {"arrow on a calm cow", MobType::Cow, false, projectile::BOW, 0, false, true, true},
        {"rubber ball on a knight", MobType::Knight, false, projectile::SLINGSHOT, 0, false, true, true},
        {"dispenser arrow", MobType::Cow, true, projectile::BOW, 0, false, false, true},
        {"arrow through the hit cooldown", MobType::Cow, false, projectile::BOW, 5, false, true, false},
    };
    for (const Case& c : cases) {
        Range r;
        Entity mob = spawn_mob(r.store, c.kind, {3.0f, 64.0f, 0.0f});
        // Starts from a known state, so a Wander found afterwards comes from the hit.
        r.store.get<MobAi>(mob)->state = ai_state::Idle{100};
        r.store.get<Health>(mob)->invulnerable_ticks = c.invulnerable;
        const float full = r.store.get<Health>(mob)->current;
        if (c.dispenser) projectile::spawn_unowned(r.store, {2.3f, 64.5f, 0.0f}, {0.85f, 0, 0}, 4.0f);
        else projectile::shoot(r.store, {1.8f, 64.5f, 0.0f}, {1, 0, 0}, c.launch, 0);
        // A mob in its hit cooldown still counts as struck and is marked with its attacker; only
        // the damage is left out.
        ASSERT_EQ(r.tick(), 1u) << c.name;
        EXPECT_EQ(std::holds_alternative<ai_state::Wander>(r.store.get<MobAi>(mob)->state), c.wanders) << c.name;
        EXPECT_EQ(r.store.has<LastAttacker>(mob), c.marked) << c.name;
        EXPECT_EQ(r.store.get<Health>(mob)->current < full, c.damaged) << c.name;
    }
}

}  // namespace
}  // namespace morvatel
