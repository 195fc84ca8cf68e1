/*
 * Covers fighting from both sides: the player's swings, shots and cooldowns, and what mobs,
 * hunger, lava and play modes do to the player. Arena supplies a simulation and one player, and
 * mobs are placed so that a level aim hits them. Two separate pauses run through the tests: the
 * player's attack cooldown and a mob's invulnerable ticks. Setting the clock advances neither of
 * them, so tests that jump ahead in time clear them by hand.
 */
#include "sim/creatures/combat.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <span>
#include <tuple>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/projectile.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/step/phases.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// A player at the origin looking down -z (yaw 0, pitch 0), eye at 1.62.
struct Arena {
    SimState sim;
    PlayerRecord p;
    Arena() {
        p.position = {0.0f, 64.0f, 0.0f};
        p.on_ground = true;
    }
    // A mob straight ahead whose centre sits at eye height, `d` blocks away.
    Entity mob_ahead(MobType kind, float d, float x = 0.0f) {
        // The mob is spawned first because its Hitbox is needed for the height. One that is 1.4
        // tall is moved to y 64.92, which puts its middle at 65.62 where the level aim passes.
        Entity e = spawn_mob(sim.entities, kind, {x, 64.0f, -d});
        const float h = sim.entities.get<Hitbox>(e)->height;
        sim.entities.get<Position>(e)->y = 65.62f - h * 0.5f;
        return e;
    }
    float health(Entity e) { return sim.entities.get<Health>(e)->current; }
    // Returns whether the swing was made, not whether it did harm. The final 0 is the player's
    // slot, which ends up in LastAttacker.
    bool swing(bool sprinting = false, float damage = 1.0f) {
        return combat::player_attack(sim.entities, combat::eye_of(p), combat::aim_of(p.yaw, p.pitch), p.on_ground,
                                     sprinting, damage, p, 0);
    }
};

TEST(Melee, CooldownRefusesNineTicksAndAllowsTheTenth) {
    Arena a;
    a.mob_ahead(MobType::Cow, 2.0f);
    ASSERT_TRUE(a.swing());
    // The refused swings must not restart the cooldown. If they did, the tenth tick would be
    // refused as well.
    for (int t = 1; t <= 9; ++t) {
        a.p.tick();
        EXPECT_FALSE(a.swing()) << "tick " << t;
    }
    a.p.tick();
    EXPECT_TRUE(a.swing());
}

TEST(Melee, AirborneBonusCarriesIntoTheSweep) {
    Arena a;
    a.p.on_ground = false;
    Entity target = a.mob_ahead(MobType::Cow, 1.5f);
    // Slightly farther off and to the side, so the aim meets the cow first and the pig is reached
    // by the sweep alone.
    Entity beside = a.mob_ahead(MobType::Pig, 2.2f, 0.6f);
    const float before_t = a.health(target), before_b = a.health(beside);
    ASSERT_TRUE(a.swing(false, combat::melee_damage(Tool{ToolType::Sword, ToolMaterial::Iron, 100})));
    EXPECT_FLOAT_EQ(before_t - a.health(target), 9.0f);
    // The sweep does 0.4 of the raised blow: 0.4 × 9.0 = 3.6. Taking it from the damage before the
    // airborne bonus would give less.
    EXPECT_FLOAT_EQ(before_b - a.health(beside), 3.6f);
    EXPECT_EQ(a.sim.entities.get<LastAttacker>(beside)->slot, 0u);
    EXPECT_TRUE(std::holds_alternative<ai_state::Flee>(a.sim.entities.get<MobAi>(target)->state)) << "prey runs";
}

TEST(Melee, KnockBackBySprintAndWeaponTable) {
    for (bool sprinting : {true, false}) {
        Arena a;
        Entity cow = a.mob_ahead(MobType::Cow, 2.0f);
        *a.sim.entities.get<Velocity>(cow) = {};
        ASSERT_TRUE(a.swing(sprinting));
        const Velocity v = *a.sim.entities.get<Velocity>(cow);
        // The cow started at rest and is pushed along -z, away from the player. Sprinting doubles
        // the push from 0.4 to 0.8 and leaves the lift of 0.3 as it is.
        EXPECT_NEAR(v.z, sprinting ? -0.8f : -0.4f, 1e-5f);
        EXPECT_NEAR(v.x, 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(v.y, 0.3f);
    }
    // An axe's damage depends on its material, while a pickaxe hits no harder than a bare hand
    // even in diamond.
    EXPECT_EQ(combat::melee_damage(Tool{ToolType::Axe, ToolMaterial::Zedaru, 1}), 10.0f);
    EXPECT_EQ(combat::melee_damage(Tool{ToolType::Axe, ToolMaterial::Wood, 1}), 7.0f);
    EXPECT_EQ(combat::melee_damage(Tool{ToolType::Pickaxe, ToolMaterial::Diamond, 1}), 1.0f);
    EXPECT_EQ(combat::melee_damage(std::nullopt), 1.0f);
}

TEST(Melee, AHitWithinTheMobsCooldownIsIgnoredButSpendsTheSwing) {
    Arena a;
    Entity cow = a.mob_ahead(MobType::Cow, 2.0f);
    a.sim.entities.get<Health>(cow)->invulnerable_ticks = 3;
    const float before = a.health(cow);
    EXPECT_TRUE(a.swing());
    EXPECT_EQ(a.health(cow), before);
    // A hit that is ignored must not name an attacker either, or other rules would react to harm
    // that was never done.
    EXPECT_FALSE(a.sim.entities.has<LastAttacker>(cow));
}

TEST(Melee, VillagerWarningWindow) {
    Arena a;
    Entity v = a.mob_ahead(MobType::Villager, 2.0f);
    // The warning is stamped with this tick, and the ticks set below are measured against it.
    a.sim.clock.tick_count = 1000;
    auto first = combat::attack_action(a.sim, a.p, 0, false, false);
    ASSERT_TRUE(first.notice);
    EXPECT_EQ(first.notice->first, "Careful — that's a villager. Hit again to attack.");
    const float full = a.health(v);
    EXPECT_EQ(a.health(v), full);

    a.p.attack_cooldown = 0;
    // 1599 - 1000 = 599, the last tick at which the warning still counts. The player's cooldown
    // was cleared by hand because the clock doesn't run it down.
    a.sim.clock.tick_count = 1599;
    EXPECT_TRUE(combat::attack_action(a.sim, a.p, 0, false, false).swung);
    EXPECT_LT(a.health(v), full) << "599 ticks after the warning the hit lands";

    // The landed hit restamps the warning: 600 ticks later it warns again.
    a.p.attack_cooldown = 0;
    // Without this an unchanged health could be due to the villager's own pause after the last
    // hit. Now only the new warning explains it.
    a.sim.entities.get<Health>(v)->invulnerable_ticks = 0;
    // 2199 - 1599 = 600, counted from the hit that landed and not from the first warning.
    a.sim.clock.tick_count = 2199;
    const float mid = a.health(v);
    auto again = combat::attack_action(a.sim, a.p, 0, false, false);
    EXPECT_TRUE(again.notice);
    EXPECT_EQ(a.health(v), mid);
}

TEST(Melee, AVirurareKickAtFourHealthKills) {
    Arena a;
    Entity v = a.mob_ahead(MobType::Virurare, 1.5f);
    a.p.health = 4.0f;
    // Worn so that a kick softened by armour would leave some health, which the check below would
    // notice.
    a.p.armour[1] = ArmourItem{ArmourSlot::Chestplate, ArmourMaterial::Diamond, 100};
    auto out = combat::attack_action(a.sim, a.p, 0, false, false);
    ASSERT_TRUE(out.notice);
    EXPECT_EQ(out.notice->first, "The Virurare kicks back!");
    EXPECT_EQ(a.p.health, 0.0f) << "armour does not soften a kick";
    // Death is reported in two flags: dead for the state, and death_pending for what has still to
    // be done about it.
    EXPECT_TRUE(a.p.dead && a.p.death_pending);
    EXPECT_EQ(a.sim.entities.get<VirurareData>(v)->state.kind, VirurareAiKind::Kick);
}

TEST(PlayerCombat, RegenerationAndStarvation) {
    struct Case {
        std::uint8_t food;
        float health;
        float want_health;
        std::uint8_t want_food;
    };
    const Case cases[] = {
        {18, 19.5f, 20.0f, 17},  // heals to the cap and pays one food
        {17, 10.0f, 10.0f, 17},  // too hungry to heal
        {0, 1.0f, 0.5f, 0},      // starves down to the floor
        {0, 0.5f, 0.5f, 0},      // and never below it
    };
    for (const Case& c : cases) {
        PlayerCombat p;
        p.hunger = c.food;
        p.health = c.health;
        // 80 ticks are one beat, both for healing and for starving. Health 1.0 drops by 0.5 to the
        // floor and food 18 pays one point.
        for (int t = 0; t < 80; ++t) p.tick();
        EXPECT_FLOAT_EQ(p.health, c.want_health) << int(c.food) << " food, " << c.health;
        EXPECT_EQ(p.hunger, c.want_food) << int(c.food) << " food, " << c.health;
        // Five more beats, to show that the floor of 0.5 holds and isn't just passed slowly.
        for (int t = 0; t < 400; ++t) p.tick();
        EXPECT_GE(p.health, 0.5f);
    }
}

TEST(PlayerCombat, LavaWinsOverFireEveryTenthTick) {
    Arena a;
    // The feet are in fire and the head is in lava, so both apply at the same time.
    a.sim.world.set_block(0, 64, 0, block::FIRE);
    a.sim.world.set_block(0, 65, 0, block::LAVA);
    std::vector<std::uint64_t> hurt_at;
    for (std::uint64_t t = 1; t <= 30; ++t) {
        a.sim.clock.tick_count = t;
        const float before = a.p.health;
        // The beat comes from the clock, which is why it is set anew before each call.
        combat::tick_players(a.sim, {&a.p});
        if (a.p.health < before) {
            // Exactly 2.0 each time: the two sources don't add up, and fire causes no extra hurt
            // on the ticks between.
            EXPECT_FLOAT_EQ(before - a.p.health, 2.0f);
            hurt_at.push_back(t);
        }
    }
    EXPECT_EQ(hurt_at, (std::vector<std::uint64_t>{10, 20, 30}));
}

// A Creative player worn down before (a save from Survival, a fall in the
// tick) is whole and fed again at once, and one at 0 up again, in every
// host's step alike: the desktop's own world (hosting guests or not), a
// joined game and the dedicated server. Survival leaves them as they are.
TEST(PlayerCombat, CreativeKeepsAPlayerWholeInEveryHost) {
    // The host's own steps do nothing here, so what happens to the player comes from the phases
    // themselves.
    struct Host : sim::TickHost {
        void own_step(sim::HostStep, sim::TickContext&) override {}
    };
    const std::pair<const char*, std::span<const sim::Phase>> hosts[] = {
        {"desktop", sim::desktop_phases()}, {"joined", sim::joined_phases()}, {"server", sim::server_phases()}};
    for (const auto& [name, phases] : hosts)
        for (PlayMode mode : {PlayMode::Creative, PlayMode::Spectator, PlayMode::Survival})
            for (bool dead : {false, true}) {
                SCOPED_TRACE(fmt::format("{}, mode {}, {}", name, static_cast<int>(mode), dead ? "dead" : "worn"));
                Arena a;
                a.sim.play_mode = mode;
                a.p.health = dead ? 0.0f : 4.0f;
                a.p.dead = dead;
                a.p.hunger = 0;
                Host host;
                for (int t = 0; t < 3; ++t) {
                    sim::TickContext ctx{a.sim, host, {&a.p}, {&a.p}, {}, false};
                    sim::run_phases(phases, ctx);
                }
                // Creative restores the living and the dead, Spectator restores a living player
                // only, and Survival restores nobody.
                const bool whole = mode == PlayMode::Creative || (mode == PlayMode::Spectator && !dead);
                EXPECT_EQ(a.p.health == a.p.max_health, whole) << a.p.health;
                EXPECT_EQ(a.p.hunger == a.p.max_food, whole) << int(a.p.hunger);
                // Only Creative brings a dead player back up.
                EXPECT_EQ(a.p.dead, dead && mode != PlayMode::Creative);
            }
}

TEST(PlayerCombat, HostileTouchesLandOncePerTenTicksAndNeverInPeaceOrCreative) {
    Arena a;
    spawn_mob(a.sim.entities, MobType::Brigand, {0.5f, 64.0f, 0.0f});
    spawn_mob(a.sim.entities, MobType::Berserker, {-0.5f, 64.0f, 0.0f});
    // Two hostile mobs touch the player at once, yet one hit lands, because it starts the pause
    // that refuses the second.
    EXPECT_EQ(combat::tick_mob_attacks(a.sim.entities, a.p).size(), 1u);
    EXPECT_FLOAT_EQ(a.p.health, 17.0f);
    EXPECT_FLOAT_EQ(a.p.velocity[1], 0.3f);
    for (int t = 1; t < 10; ++t) {
        // The player's own tick runs the pause down: nine ticks are refused and the tenth lets a
        // hit through again.
        a.p.tick();
        EXPECT_TRUE(combat::tick_mob_attacks(a.sim.entities, a.p).empty()) << t;
    }
    a.p.tick();
    EXPECT_EQ(combat::tick_mob_attacks(a.sim.entities, a.p).size(), 1u);

    for (PlayMode mode : {PlayMode::Creative, PlayMode::Survival}) {
        Arena b;
        b.sim.play_mode = mode;
        spawn_mob(b.sim.entities, MobType::Brigand, {0.5f, 64.0f, 0.0f});
        // The last argument is true for a peaceful world. Creative runs without peace and Survival
        // with it, so either one alone has to prevent the hit.
        combat::run_mob_attacks(b.sim, {&b.p}, mode == PlayMode::Survival);
        EXPECT_FLOAT_EQ(b.p.health, 20.0f);
    }
}

TEST(PlayerCombat, TamedWolvesDefendAnOwnerHurtByAMob) {
    Arena a;
    a.p.owner = TradeOwner::local(3);  // owned under its number, not its slot
    EntityStore& store = a.sim.entities;
    Entity brigand = spawn_mob(store, MobType::Brigand, {0.5f, 64.0f, 0.0f});
    Entity guard = spawn_mob(store, MobType::Wolf, {1.5f, 64.0f, 0.5f});
    Entity sitter = spawn_mob(store, MobType::Wolf, {-1.0f, 64.0f, 1.0f});
    Entity stranger = spawn_mob(store, MobType::Wolf, {0.0f, 64.0f, 1.5f});
    // The guard and the sitter belong to the hurt player's number 3. The stranger belongs to
    // number 0, which is also the player's slot, so matching by slot would wake the wrong wolf.
    for (auto [wolf, kind, key] : {std::tuple{guard, WolfAiKind::Follow, "local-player-3"},
                                   std::tuple{sitter, WolfAiKind::Sit, "local-player-3"},
                                   std::tuple{stranger, WolfAiKind::Follow, "local-player-0"}}) {
        WolfData& w = *store.get<WolfData>(wolf);
        w.state = WolfAiState{kind};
        w.ownership.owner_pubkey = key;
    }
    a.sim.clock.tick_count = 101;
    combat::run_mob_attacks(a.sim, {&a.p}, false);
    ASSERT_LT(a.p.health, 20.0f) << "the brigand's hit landed";
    const WolfData& g = *store.get<WolfData>(guard);
    EXPECT_EQ(g.state.kind, WolfAiKind::AttackRecentAttacker);
    EXPECT_EQ(g.state.target, brigand.to_bits());
    // The defence lasts 90 ticks from the hit: 101 + 90 = 191.
    EXPECT_EQ(g.state.until, 191u);
    EXPECT_EQ(store.get<WolfData>(sitter)->state.kind, WolfAiKind::Sit);
    // A sitting wolf keeps its place but still records when its owner was hurt.
    EXPECT_EQ(store.get<WolfData>(sitter)->ownership.last_owner_damage_tick, 101u);
    EXPECT_EQ(store.get<WolfData>(stranger)->state.kind, WolfAiKind::Follow) << "another owner's wolf stays out";

    // The guard bites on its beat while the defence lasts.
    const float full = store.get<Health>(brigand)->current;
    // Stops at the first bite or when the defence ends. The check after the loop can therefore
    // expect the damage of exactly one bite.
    for (std::uint64_t t = 102; t < 191 && store.get<Health>(brigand)->current == full; ++t) {
        a.sim.clock.tick_count = t;
        sim::wolves::run_tamed_wolves(store, {{"local-player-3", a.p.position}}, t);
        combat::tick_mob_hit_counters(store);
    }
    EXPECT_FLOAT_EQ(store.get<Health>(brigand)->current, full - sim::wolves::BITE_DAMAGE);
}

TEST(Melee, ShotsSpareTheShootersOwnPetsUnlessSneaking) {
    for (bool sneaking : {false, true}) {
        Arena a;
        a.p.owner = TradeOwner::local(2);
        Entity wolf = a.mob_ahead(MobType::Wolf, 2.0f);
        a.sim.entities.get<WolfData>(wolf)->ownership.owner_pubkey = "local-player-2";
        const float full = a.health(wolf);
        // Eye and aim are the same as for a swing, so the arrow flies level into the middle of the
        // wolf.
        projectile::shoot(a.sim.entities, combat::eye_of(a.p), combat::aim_of(0, 0), projectile::BOW, 0);
        for (int t = 0; t < 5; ++t)
            projectile::tick_projectiles(a.sim.entities, a.sim.world, a.sim.registry, [&](std::uint64_t, Entity e) {
                // Returning true spares the animal. Sneaking turns that off, which lets a player
                // shoot a pet on purpose.
                return combat::spares_own_pet(a.sim.entities, a.p, sneaking, e);
            });
        // The comparison is read both ways: harm when sneaking, none otherwise. LastAttacker must
        // follow it, so a spared pet holds no grudge.
        EXPECT_EQ(a.health(wolf) < full, sneaking);
        EXPECT_EQ(a.sim.entities.has<LastAttacker>(wolf), sneaking);
        std::size_t arrows = 0;
        a.sim.entities.each<const ProjectileEntity>([&](Entity, const ProjectileEntity&) { ++arrows; });
        EXPECT_EQ(arrows, 0u) << "the arrow is gone either way";
    }
}

TEST(PlayerCombat, EatingFillsFoodAndHealth) {
    PlayerCombat p;
    p.health = 15.0f;
    p.hunger = 19;
    ASSERT_TRUE(p.may_eat());
    p.eat(4.0f);
    EXPECT_EQ(p.health, 19.0f);
    // Both rise by 4.0, but food stops at its cap: 19 + 4 would be 23 and becomes 20, while health
    // goes from 15 to 19.
    EXPECT_EQ(p.hunger, 20);
    p.health = 20.0f;
    // Food is already full from the meal, so with full health as well there is nothing left to
    // gain and eating is refused.
    EXPECT_FALSE(p.may_eat());
}

}  // namespace
}  // namespace morvatel
