/*
 * Puts projectiles into the store and carries them through flight, collision and impact. Both
 * public spawners go through one helper, which gives every projectile the same small hitbox and
 * lifetime. The tick works in phases: it copies the mobs' boxes, moves the projectiles while
 * noting hits and spent ones, and only then changes health and AI and despawns. Keeping the phases
 * apart means no component is added and no entity removed while the store is being walked.
 */
#include "entities/projectile.hpp"

#include <cmath>
#include <vector>

#include "entities/bear_ai.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/hyena_ai.hpp"
#include "entities/mob_ai.hpp"
#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel::projectile {

namespace {

Entity spawn(EntityStore& store, std::array<float, 3> p, std::array<float, 3> v, ProjectileEntity what) {
    return store.spawn(Position{p[0], p[1], p[2]}, Velocity{v[0], v[1], v[2]}, Hitbox{0.12f, 0.12f}, what,
                       Lifetime{LIFETIME});
}

// Fighters hold their ground whatever flies at them.
bool unshaken(MobType k) {
    switch (k) {
        case MobType::Wolf: case MobType::Bear: case MobType::Hyena: case MobType::Brigand:
        case MobType::Marauder: case MobType::Berserker: case MobType::Knight:
            return true;
        default: return false;
    }
}

struct Hit {
    Entity target;
    ProjectileEntity what;
};

}  // namespace

// The aim is used as given, so its length scales both the starting offset and the speed. With a
// unit aim along x, the slingshot starts 0.4 from the eye and moves 0.9 per tick.
Entity shoot(EntityStore& store, std::array<float, 3> eye, std::array<float, 3> aim, const Launch& l,
             std::uint64_t slot) {
    return spawn(store, {eye[0] + l.offset * aim[0], eye[1] + l.offset * aim[1], eye[2] + l.offset * aim[2]},
                 {l.speed * aim[0], l.speed * aim[1], l.speed * aim[2]}, ProjectileEntity{slot, l.damage, l.startles});
}

// Without a shooter the hit skips the sparing check, leaves no LastAttacker and provokes nothing.
Entity spawn_unowned(EntityStore& store, std::array<float, 3> pos, std::array<float, 3> vel, float damage) {
    return spawn(store, pos, vel, ProjectileEntity{std::nullopt, damage, false});
}

void provoke_bear_or_hyena(EntityStore& store, Entity e, std::uint64_t slot) {
    if (BearData* b = store.get<BearData>(e)) {
        b->state = BearState{.kind = BearStateKind::Angry, .ticks_left = 600, .target = slot};
    } else if (HyenaData* h = store.get<HyenaData>(e)) {
        h->mode = 2;
        h->provoked_ticks = 600;
        h->target = slot;
    }
}

std::uint32_t tick_projectiles(EntityStore& store, const World& world, const BlockRegistry& registry,
                               const SparedByShooter& spared) {
    struct Target {
        Entity e;
        Position p;
        float width, height;
    };
    std::vector<Target> targets;
    std::vector<Entity> gone;
    std::vector<Hit> hits;
    bool any = false;
    store.each<const ProjectileEntity>([&](Entity, const ProjectileEntity&) { any = true; });
    if (!any) return 0;
    store.each<const Position, const Hitbox, const MobKind>([&](Entity e, const Position& p, const Hitbox& h, const MobKind&) {
        targets.push_back({e, p, h.width, h.height});
    });
    store.each<Position, Velocity, const ProjectileEntity>([&](Entity e, Position& p, Velocity& v, const ProjectileEntity& pe) {
        // Gravity acts before the move, so a level shot falls 0.025 in its first tick and 0.075 in
        // total after two.
        v.y -= GRAVITY;
        const Position next{p.x + v.x, p.y + v.y, p.z + v.z};
        if (registry.is_solid(world.get_block(floor_to_i32(next.x), floor_to_i32(next.y), floor_to_i32(next.z)))) {
            gone.push_back(e);
            return;
        }
        for (const Target& t : targets) {
            // The 0.06 is half the projectile's own width: a mob 0.6 wide is touched within 0.36
            // of its centre on x and z. The -0.12 below is the projectile's height, so one just
            // under the feet still counts.
            const float reach = t.width * 0.5f + 0.06f, dy = next.y - t.p.y;
            if (std::abs(next.x - t.p.x) < reach && std::abs(next.z - t.p.z) < reach && dy >= -0.12f && dy < t.height) {
                hits.push_back({t.e, pe});
                gone.push_back(e);
                return;
            }
        }
        p = next;
    });
    for (const Hit& h : hits) {
        // A spared mob takes no effect at all, yet the projectile is still used up and the hit
        // still counts in the result.
        if (h.what.shooter && spared && spared(*h.what.shooter, h.target)) continue;
        // Hits apply in order, so of two shots landing on one mob in the same tick only the first
        // does damage.
        if (Health* hp = store.get<Health>(h.target); hp && hp->invulnerable_ticks == 0) {
            hp->current = std::max(hp->current - h.what.damage, 0.0f);
            hp->hurt_flash_ticks = 6;
            hp->invulnerable_ticks = 10;
        }
        // Unlike a swing, a shot marks and provokes even through the hit cooldown.
        if (h.what.shooter) {
            store.insert(h.target, LastAttacker{*h.what.shooter});
            provoke_bear_or_hyena(store, h.target, *h.what.shooter);
        }
        // Only a mob at rest or wandering is startled; one busy with another state keeps it.
        if (h.what.startles && h.what.damage >= 2.0f) {
            const MobKind* k = store.get<MobKind>(h.target);
            MobAi* ai = store.get<MobAi>(h.target);
            if (k && ai && !unshaken(k->kind) &&
                (std::holds_alternative<ai_state::Idle>(ai->state) || std::holds_alternative<ai_state::Wander>(ai->state)))
                ai->state = ai_state::Wander{20};
        }
    }
    for (Entity e : gone) store.despawn(e);
    return static_cast<std::uint32_t>(hits.size());
}

}  // namespace morvatel::projectile
