/*
 * Carries damage both ways between players and mobs. A swing runs from attack_action through
 * find_attack_target and player_attack to hit_mob, then struck lets the victim react and the
 * owner's wolves are told. Contact attacks run the other way: tick_mob_attacks returns the mobs
 * whose hits landed and answer_attackers hands them to the wolves. Two counters pace the swings,
 * attack_cooldown on the player and invulnerable_ticks on the mob's Health; PlayerCombat::tick and
 * tick_mob_hit_counters must keep running them down, or no second swing or hit gets through.
 */
#include "sim/creatures/combat.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "entities/bear_ai.hpp"
#include "entities/companion.hpp"
#include "entities/pet_care.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/hyena_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/projectile.hpp"
#include "entities/virurare.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/creatures/pet_owners.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

// The three hit counters run for the dead too; hunger, healing and starving are for the living
// only. Healing and starving each have their own 80-tick counter, and each path clears the
// other's, so a half-finished count is never carried over.
void PlayerCombat::tick() {
    for (std::uint32_t* t : {&attack_cooldown, &hurt_flash, &invulnerable_ticks})
        if (*t) --*t;
    if (dead) {
        if (death_ticks) --death_ticks;
        regen_ticks = starve_ticks = 0;
        return;
    }
    // Every 600th tick costs one food point. The guard keeps a counter already at its maximum from
    // wrapping to 0.
    if (hunger_ticks < UINT32_MAX) ++hunger_ticks;
    if (hunger_ticks > 599) {
        hunger_ticks = 0;
        if (hunger) --hunger;
    }
    // Healing is paid for in food: each 80 ticks trade one food point for one health. From 20 food
    // a hurt player regains three points, at 20, 19 and 18, and then stops at 17, leaving aside
    // the slow drain above.
    if (hunger >= 18) {
        starve_ticks = 0;
        if (health < max_health) {
            if (++regen_ticks >= 80) {
                health = std::min(health + 1.0f, max_health);
                if (hunger) --hunger;
                regen_ticks = 0;
            }
        } else {
            regen_ticks = 0;
        }
        return;
    }
    // From 1 to 17 food a player neither heals nor starves.
    regen_ticks = 0;
    // Starvation hurts but never kills.
    if (hunger == 0 && health > 0.5f) {
        if (++starve_ticks >= 80) {
            // Health 1.2 drops to 0.5 and not to 0.2; from there the outer test fails and the
            // counter stays at 0.
            health = std::max(health - 1.0f, 0.5f);
            starve_ticks = 0;
        }
    } else {
        starve_ticks = 0;
    }
}

void PlayerCombat::eat(float value) {
    if (dead) return;
    if (value > 0.0f) health = std::min(health + value, max_health);
    // Clamped before the cast, since converting a negative or oversized float to unsigned is
    // undefined. The sum below is made in unsigned and capped before it is narrowed to 8 bits, so
    // it cannot wrap.
    const auto points = static_cast<unsigned>(std::clamp(value, 0.0f, 255.0f));
    hunger = static_cast<std::uint8_t>(std::min<unsigned>(hunger + points, max_food));
}

namespace combat {

namespace {

using Vec3 = std::array<float, 3>;

float length(Vec3 v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Zero for a degenerate vector, so a knock-back can never be NaN.
Vec3 normalised(Vec3 v) {
    const float l = length(v);
    // Written as a negation so that a NaN length fails the test as well.
    if (!(l > 0.0f) || !std::isfinite(l)) return {0, 0, 0};
    return {v[0] / l, v[1] / l, v[2] / l};
}

float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

float melee_damage(const std::optional<Tool>& held) {
    if (!held) return 1.0f;
    // The material's numeric value picks the column, so the enum's order and the three tables must
    // change together. Value 3 gives 9 with an axe, 7 with a sword and 2 with a bow; from 5 up any
    // tool deals 1.
    const auto m = static_cast<std::size_t>(held->material);
    if (m >= 5) return 1.0f;
    static constexpr float AXE[5] = {7, 7, 7, 9, 10};
    static constexpr float SWORD[5] = {4, 5, 6, 7, 8};
    static constexpr float BOW[5] = {1, 1, 1.5f, 2, 2.5f};
    switch (held->tool_type) {
        case ToolType::Axe: return AXE[m];
        case ToolType::Sword: return SWORD[m];
        case ToolType::Bow: return BOW[m];
        default: return 1.0f;
    }
}

std::array<float, 3> eye_of(const PlayerRecord& p) { return {p.position[0], p.position[1] + 1.62f, p.position[2]}; }

// Yaw 0 and pitch 0 look along -z, yaw of a quarter turn along -x, and a positive pitch looks up.
// The result has length 1, which the cone tests need in order to read a dot product as a cosine.
std::array<float, 3> aim_of(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

std::string killed_by(MobType kind) {
    const std::string& name = mob_def(kind).name;
    const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name[0]) != std::string_view::npos;
    return fmt::format("Killed by {} {}", vowel ? "an" : "a", name);
}

// Decides which mobs spook_if_prey sends fleeing; a kind left out keeps its state when struck.
bool is_prey(MobType k) {
    switch (k) {
        case MobType::Cow: case MobType::Chicken: case MobType::Pig: case MobType::Sheep:
        case MobType::Horse: case MobType::Rabbit: case MobType::Goat: case MobType::Squid:
        case MobType::Virurare: case MobType::Fish: case MobType::GlowSquid: case MobType::Fox:
        case MobType::Reindeer: case MobType::Donkey: case MobType::Mule: case MobType::Crab:
            return true;
        default: return false;
    }
}

bool environmental_damage(PlayerRecord& p, const World& world, std::uint64_t tick) {
    if (p.dead || tick % ENVIRONMENT_HURT_EVERY != 0) return false;
    const std::int32_t x = floor_to_i32(p.position[0]), y = floor_to_i32(p.position[1]), z = floor_to_i32(p.position[2]);
    const std::uint16_t feet = world.get_block(x, y, z), head = world.get_block(x, y + 1, z);
    // Lava returns at once, so a refused lava hit does not fall through to the fire test.
    if (feet == block::LAVA || head == block::LAVA) return p.take_damage_with_armour(2.0f, "Burned in lava");
    if (feet == block::FIRE || head == block::FIRE) return p.take_damage_with_armour(1.0f, "Burned to death");
    return false;
}

void tick_mob_hit_counters(EntityStore& store) {
    store.each<Health>([](Entity, Health& h) {
        if (h.hurt_flash_ticks) --h.hurt_flash_ticks;
        if (h.invulnerable_ticks) --h.invulnerable_ticks;
    });
}

std::vector<Entity> tick_mob_attacks(EntityStore& store, PlayerRecord& p) {
    std::vector<Entity> landed;
    if (p.dead) return landed;
    store.each<Position, MobKind, Hitbox>([&](Entity e, const Position& pos, const MobKind& k, const Hitbox&) {
        if (!mob_def(k.kind).hostile) return;
        const float dy = p.position[1] - pos.y;
        // The player's feet must be level with the mob's position or less than 1.8 above it; a
        // player standing lower is not hit. The negated tests here and below also turn away NaN
        // positions.
        if (!(dy >= 0.0f && dy < 1.8f)) return;
        const float dx = p.position[0] - pos.x, dz = p.position[2] - pos.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (!(d < 1.5f)) return;
        // A hit that does no damage gives no push and is not listed, so it does not rouse the
        // wolves either.
        if (!p.take_damage_with_armour(3.0f, killed_by(k.kind))) return;
        // A player exactly on the mob's spot has no direction to be pushed in and only gets the
        // lift. At dx 0.6 and dz 0.8 the distance is 1, and the push is 0.24 and 0.32.
        if (d > 0.0f && std::isfinite(d)) {
            p.velocity[0] += dx / d * 0.4f;
            p.velocity[2] += dz / d * 0.4f;
        }
        p.velocity[1] += 0.3f;
        landed.push_back(e);
    });
    return landed;
}

namespace {

// A parrot riding its owner's shoulder is out of every aim.
bool perched(const EntityStore& store, Entity e) {
    const CompanionData* c = store.get<CompanionData>(e);
    return c && c->state == CompanionState::Perch;
}

bool spared(const EntityStore& store, Entity e, const std::optional<OwnPets>& spare) {
    return spare && sim::pet_owners::is_players_own_pet(store, e, spare->key, spare->owner_number);
}

// The nearest creature whose centre lies in reach and in the aim cone and that
// `wanted` accepts; a candidate replaces the best only when strictly nearer.
template <class Wanted>
std::optional<Target> nearest_creature(EntityStore& store, Vec3 eye, Vec3 aim, Wanted wanted, float reach = REACH) {
    std::optional<Target> best;
    float best_d = 0.0f;
    store.each<const Position, const Hitbox, const MobKind>(
        [&](Entity e, const Position& p, const Hitbox& h, const MobKind& k) {
            // Measured to the middle of the hitbox, half its height above the position, so a tall
            // creature's near side does not bring it into reach.
            const Vec3 v{p.x - eye[0], p.y + h.height * 0.5f - eye[1], p.z - eye[2]};
            const float d = length(v);
            if (!(d <= reach)) return;
            // A cosine of 0.5 admits whatever lies within 60 degrees of the aim. A centre exactly
            // at the eye normalises to zero and is turned away.
            if (dot(normalised(v), aim) < 0.5f) return;
            if (best && !(d < best_d)) return;
            // Asked last, so `wanted` is called only for creatures that would replace the best so
            // far; it must not count on seeing every creature in range.
            if (perched(store, e) || !wanted(e, k.kind)) return;
            best_d = d;
            best = Target{e, k.kind};
        });
    return best;
}

}  // namespace

std::optional<Target> find_attack_target(EntityStore& store, Vec3 eye, Vec3 aim, const std::optional<OwnPets>& spare) {
    return nearest_creature(store, eye, aim, [&](Entity e, MobType) {
        return store.has<Health>(e) && !spared(store, e, spare);
    });
}

std::optional<Target> find_use_target(EntityStore& store, const PlayerRecord& p,
                                      const std::function<bool(Entity, MobType)>& acts_on) {
    // No Health is required and no pets are spared here: `acts_on` alone decides, apart from the
    // perched companions.
    return nearest_creature(store, eye_of(p), aim_of(p.yaw, p.pitch), acts_on);
}

bool aimed_beyond_reach(EntityStore& store, const PlayerRecord& p, const std::function<bool(Entity, MobType)>& acts_on) {
    const Vec3 eye = eye_of(p), aim = aim_of(p.yaw, p.pitch);
    // With usable creatures in reach ruled out, whatever the wider search finds must lie between
    // REACH and SIGN_REACH.
    if (nearest_creature(store, eye, aim, acts_on)) return false;
    // Farther away the cone of a click is narrower: only what the crosshair is on counts.
    const auto far = nearest_creature(
        store, eye, aim,
        [&](Entity e, MobType kind) {
            const Position* at = store.get<Position>(e);
            const Hitbox* box = store.get<Hitbox>(e);
            if (!at || !box) return false;
            const Vec3 v = normalised({at->x - eye[0], at->y + box->height * 0.5f - eye[1], at->z - eye[2]});
            // A cosine of 0.97 is about 14 degrees, roughly two blocks off the line at the full
            // distance of 8. It is tested on top of the 60-degree cone that nearest_creature
            // applies.
            return dot(v, aim) >= 0.97f && acts_on(e, kind);
        },
        SIGN_REACH);
    return far.has_value();
}

// Player swings and their sweep both pass through here, so one mob loses health to them at most
// once until its counter is back at 0. Health stops at 0, and the entity is left in the store.
bool hit_mob(EntityStore& store, Entity e, float damage) {
    Health* h = store.get<Health>(e);
    if (!h || h->invulnerable_ticks != 0) return false;
    h->current = std::max(h->current - damage, 0.0f);
    h->hurt_flash_ticks = 6;
    h->invulnerable_ticks = 10;
    return true;
}

void spook_if_prey(EntityStore& store, Entity e) {
    const MobKind* k = store.get<MobKind>(e);
    MobAi* ai = store.get<MobAi>(e);
    if (k && ai && is_prey(k->kind)) ai->state = ai_state::Flee{60};
}

void notify_hit_bear_or_hyena(EntityStore& store, Entity e, std::uint64_t attacker) {
    projectile::provoke_bear_or_hyena(store, e, attacker);
}

namespace {

// Must follow a hit that landed. It inserts a component, so callers run it after their queries and
// after the last use of a component reference.
void struck(EntityStore& store, Entity e, std::uint64_t slot) {
    store.insert(e, LastAttacker{slot});
    spook_if_prey(store, e);
    notify_hit_bear_or_hyena(store, e, slot);
}

}  // namespace

bool player_attack(EntityStore& store, Vec3 eye, Vec3 aim, bool on_ground, bool sprinting, float damage,
                   PlayerRecord& p, std::uint64_t slot, const std::optional<OwnPets>& spare) {
    if (p.attack_cooldown != 0 || p.dead) return false;
    auto target = find_attack_target(store, eye, aim, spare);
    if (!target) return false;
    // The bonus for striking in the air carries into the sweep: a sword of 6 deals 9 to the target
    // and 3.6 to each creature around it.
    if (!on_ground) damage *= 1.5f;
    p.attack_cooldown = SWING_COOLDOWN;
    const Entity t = target->entity;
    const Health* th = store.get<Health>(t);
    // The cooldown is already spent at this point. A target that is still invulnerable or cannot
    // be pushed costs the player the swing, without damage or sweep, and the call still returns
    // true.
    if (!store.has<Velocity>(t) || !store.has<Position>(t) || !th || th->invulnerable_ticks != 0) return true;

    hit_mob(store, t, damage);
    const Position tp = *store.get<Position>(t);
    const Vec3 dir = normalised({tp.x - eye[0], tp.y - eye[1], tp.z - eye[2]});
    // Normalised again after the height is dropped, so a blow from steeply above pushes sideways
    // at full strength. For a target straight below, the flat part is zero and only the lift
    // remains.
    const Vec3 flat = normalised({dir[0], 0.0f, dir[2]});
    const float k = sprinting ? 0.8f : 0.4f;
    Velocity& v = *store.get<Velocity>(t);
    v.x += flat[0] * k;
    v.y += 0.3f;
    v.z += flat[2] * k;
    struck(store, t, slot);

    // The sweep: everything else close in front of the eye takes 40 %.
    std::vector<std::pair<Entity, Vec3>> swept;
    // Gathered first and struck afterwards, because struck inserts components and the store should
    // not change under the query. MobKind is not asked for, so anything else with a hitbox, health
    // and velocity can be swept too.
    store.each<Position, Hitbox>([&](Entity e, const Position& p2, const Hitbox& h) {
        if (e == t || perched(store, e) || spared(store, e, spare)) return;
        const Vec3 c{p2.x - eye[0], p2.y + h.height * 0.5f - eye[1], p2.z - eye[2]};
        const float d = length(c);
        // The lower bound keeps zero out of the later divisions by this length.
        if (!(d > 0.0f && d <= REACH)) return;
        if (dot(normalised(c), aim) < 0.5f) return;
        swept.emplace_back(e, c);
    });
    for (const auto& [e, c] : swept) {
        // Velocity is tested before hit_mob, so an entity that cannot be pushed is not hurt
        // either.
        if (!store.has<Velocity>(e) || !hit_mob(store, e, damage * 0.4f)) continue;
        const float d = length(c);
        Velocity& sv = *store.get<Velocity>(e);
        sv.x += 0.2f * c[0] / d;
        sv.z += 0.2f * c[2] / d;
        struck(store, e, slot);
    }
    return true;
}

SwingOutcome attack_action(SimState& sim, PlayerRecord& p, std::uint64_t slot, bool sprinting, bool sneaking) {
    SwingOutcome out;
    // Repeats the checks of player_attack because the villager warning below returns without ever
    // reaching it.
    if (p.dead || p.attack_cooldown != 0) return out;
    const std::uint64_t now = sim.clock.tick_count;
    const Vec3 eye = eye_of(p), aim = aim_of(p.yaw, p.pitch);
    const auto key = sim::pet_owners::owner_key_of(p);
    const auto number = sim::pet_owners::owner_number_of(p);
    std::optional<OwnPets> own;
    if (key && number) own = OwnPets{*key, *number};
    // Sneaking is how a player means to strike their own pet.
    const std::optional<OwnPets> spare = sneaking ? std::nullopt : own;
    auto target = find_attack_target(sim.entities, eye, aim, spare);
    if (!target) return out;
    out.target = target->entity;
    const bool villager = target->kind == MobType::Villager || target->kind == MobType::Peddler;
    // A warning stamped in the future counts as just given.
    const auto warned_ago = [&](std::uint64_t at) { return now >= at ? now - at : 0; };
    // A warning at tick 1000 lets swings through up to 1599; at 1600 a villager is warned for
    // again. Each swing at one renews the stamp further down, so a running fight is not
    // interrupted.
    if (villager && (!p.villager_warning_tick || warned_ago(*p.villager_warning_tick) >= VILLAGER_WARNING_TICKS)) {
        p.attack_cooldown = SWING_COOLDOWN;
        out.swung = true;
        p.villager_warning_tick = now;
        out.notice = std::pair{std::string("Careful — that's a villager. Hit again to attack."), 3.0};
        return out;
    }
    // Searches again with the same eye, aim and `spare` over an unchanged store, so it strikes the
    // target found above.
    out.swung =
        player_attack(sim.entities, eye, aim, p.on_ground, sprinting, melee_damage(p.held_tool()), p, slot, spare);
    if (!out.swung) return out;
    if (villager) p.villager_warning_tick = now;
    if (own) {
        const bool own_pet = spared(sim.entities, target->entity, own);
        if (own_pet && sneaking) sim.entities.insert(target->entity, DeliberateCull{now});
        sim::wolves::pivot_owner_wolves(sim.entities, own->key, target->entity, own_pet, now, sim::wolves::OwnerEvent::Attacked);
    }
    if (target->kind == MobType::Virurare) {
        VirurareData* vd = sim.entities.get<VirurareData>(target->entity);
        const Position* vp = sim.entities.get<Position>(target->entity);
        if (vd && vp) {
            // Measured from the eye to the Virurare's position, not its middle. Closer than 2.5 it
            // kicks back, otherwise it flees, even when the swing itself did no damage. The
            // player's invulnerability is cleared before the kick so that ticks left from an
            // earlier hit are not in force.
            if (length({vp->x - eye[0], vp->y - eye[1], vp->z - eye[2]}) < 2.5f) {
                vd->state = VirurareAiState{VirurareAiKind::Kick, slot, now + 4};
                // The kick skips armour but is a hit like any other: it can kill.
                p.invulnerable_ticks = 0;
                (void)p.take_damage_unarmoured(6.0f, "Kicked by a Virurare");
                out.notice = std::pair{std::string("The Virurare kicks back!"), 2.0};
            } else {
                vd->state = VirurareAiState{VirurareAiKind::Flee, slot, now + 100};
            }
        }
    }
    return out;
}

bool spares_own_pet(const EntityStore& store, const PlayerRecord& p, bool sneaking, Entity target) {
    const auto key = sim::pet_owners::owner_key_of(p);
    const auto number = sim::pet_owners::owner_number_of(p);
    return !sneaking && key && number && sim::pet_owners::is_players_own_pet(store, target, *key, *number);
}

void answer_attackers(SimState& sim, const PlayerRecord& p, const std::vector<Entity>& attackers) {
    if (attackers.empty()) return;
    const auto key = sim::pet_owners::owner_key_of(p);
    const auto number = sim::pet_owners::owner_number_of(p);
    // Without both a key and a number no owner can be matched, so no wolves are called.
    if (!key || !number) return;
    for (Entity attacker : attackers)
        sim::wolves::pivot_owner_wolves(sim.entities, *key, attacker,
                                   sim::pet_owners::is_players_own_pet(sim.entities, attacker, *key, *number),
                                   sim.clock.tick_count, sim::wolves::OwnerEvent::Hurt);
}

void tick_players(SimState& sim, const std::vector<PlayerRecord*>& players) {
    const PlayMode mode = sim.play_mode;
    const bool harmless = mode == PlayMode::Creative || mode == PlayMode::Spectator;
    for (PlayerRecord* p : players) {
        if (!p) continue;
        // Vitals come first, so the invulnerability counter has run down by one before lava or
        // fire is tried; the restoring call comes last so that it undoes the wear of this step.
        p->tick();
        if (!harmless) (void)environmental_damage(*p, sim.world, sim.clock.tick_count);
        keep_whole_in_creative(mode, *p);
    }
}

void keep_whole_in_creative(PlayMode mode, PlayerRecord& p) {
    // Only Creative brings the dead back; a dead spectator leaves at the next test. A player
    // revived here goes on to have food and counters restored as well.
    if (mode == PlayMode::Creative && p.dead) {
        p.health = p.max_health;
        p.dead = p.death_pending = false;
    }
    if (p.dead || (mode != PlayMode::Creative && mode != PlayMode::Spectator)) return;
    p.health = p.max_health;
    p.hunger = p.max_food;
    p.hunger_ticks = p.regen_ticks = p.starve_ticks = 0;
}

void run_mob_attacks(SimState& sim, const std::vector<PlayerRecord*>& players, bool peaceful) {
    const PlayMode mode = sim.play_mode;
    // Each player's attackers are answered before the next player is attacked. Peaceful skips only
    // the attacks; the restoring loop below runs regardless.
    if (mode != PlayMode::Creative && !peaceful)
        for (PlayerRecord* p : players)
            if (p) answer_attackers(sim, *p, tick_mob_attacks(sim.entities, *p));
    for (PlayerRecord* p : players)
        if (p) keep_whole_in_creative(mode, *p);
}

}  // namespace combat

}  // namespace morvatel
