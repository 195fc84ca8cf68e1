/*
 * Makes tamed wolves follow, sit and fight. run_tamed_wolves asks tick_wolf for each owned wolf's
 * next state and an order, stores the state at once and carries out the orders after its walk over
 * the store, by steering or through tick_wolf_attack. pivot_owner_wolves starts fights by writing
 * an attack state with a target and an end tick, which tick_wolf then keeps to.
 */
#include <cmath>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"
#include "entities/mob_ai.hpp"
#include "sim/creatures/pets.hpp"

namespace morvatel::sim::wolves {

namespace {

bool attacking(WolfAiKind k) { return k == WolfAiKind::AttackHostile || k == WolfAiKind::AttackRecentAttacker; }

float distance(std::array<float, 3> a, std::array<float, 3> b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Horizontal unit vector from a to b, zero when they share a spot.
std::array<float, 2> heading(std::array<float, 3> a, std::array<float, 3> b) {
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    const float inv = 1.0f / len;
    // A length close to zero can push its inverse to infinity, so that is caught along with zero
    // itself.
    if (len == 0.0f || !std::isfinite(inv)) return {0, 0};
    return {dx * inv, dz * inv};
}

void steer(EntityStore& store, Entity e, std::array<float, 2> u, float speed) {
    // The vertical speed is left alone, so steering does not disturb a fall or a jump.
    if (auto* v = store.get<Velocity>(e)) {
        v->x = speed * u[0];
        v->z = speed * u[1];
    }
    // With a zero heading the wolf keeps facing as it did, instead of turning to yaw 0.
    if (u[0] * u[0] + u[1] * u[1] > 1e-6f)
        if (auto* ai = store.get<MobAi>(e)) ai->yaw = std::atan2(u[1], u[0]);
}

}  // namespace

std::pair<WolfData, Order> tick_wolf(const WolfData& wolf, std::array<float, 3> at,
                                     std::optional<std::array<float, 3>> owner, std::uint64_t tick) {
    WolfData out = wolf;
    const WolfAiKind was = wolf.state.kind;
    if (attacking(was)) {
        // Checked before the owner is looked at, so a fight goes on while the owner is away; it
        // ends on the until tick itself.
        if (tick < wolf.state.until) return {out, {OrderKind::AttackTarget, {}, wolf.state.target}};
        out.state = WolfAiState{wolf.ownership.is_owned() ? WolfAiKind::Follow : WolfAiKind::Idle};
    }
    if (was == WolfAiKind::Sit) return {out, {}};
    if (!wolf.ownership.is_owned() || !owner) return {out, {}};
    const float d = distance(at, *owner);
    // An idle wolf waits for its owner to come within 8 blocks, while a following one gives up
    // only beyond 32. At 20 blocks the first stays put and the second keeps coming.
    if (was == WolfAiKind::Idle) {
        out.state = WolfAiState{d <= FOLLOW_WITHIN ? WolfAiKind::Follow : WolfAiKind::Idle};
        return {out, {}};
    }
    if (d > GIVE_UP_BEYOND) {
        out.state = WolfAiState{WolfAiKind::Idle};
        return {out, {OrderKind::LostOwner}};
    }
    out.state = WolfAiState{WolfAiKind::Follow};
    // The two distances stop a wolf from starting and halting over and over. At 5 blocks a
    // following wolf walks on until it is within 2, while one whose fight has just ended stands
    // for this tick and follows from the next.
    if (d > FOLLOW_WITHIN || (was == WolfAiKind::Follow && d > CLOSE_ENOUGH))
        return {out, {OrderKind::MoveToOwner, *owner, 0}};
    return {out, {}};
}

void pivot_owner_wolves(EntityStore& store, const std::string& key, Entity target, bool target_is_own_pet,
                        std::uint64_t now, OwnerEvent event) {
    store.each<WolfData>([&](Entity e, WolfData& w) {
        if (e == target || key.empty() || w.ownership.owner_pubkey != key) return;
        // Noted ahead of the checks below, so a sitting wolf records the event too.
        if (event == OwnerEvent::Attacked) w.ownership.last_owner_attack_tick = now;
        else w.ownership.last_owner_damage_tick = now;
        if (w.state.kind == WolfAiKind::Sit || target_is_own_pet) return;
        // A running fight keeps its target; a new one is taken once the end tick has come.
        if (attacking(w.state.kind) && now < w.state.until) return;
        // From tick 1000, a wolf joining the owner's attack fights until 1030, and one answering
        // harm to the owner until 1090.
        w.state = event == OwnerEvent::Attacked ? WolfAiState{WolfAiKind::AttackHostile, target.to_bits(), now + 30}
                                                : WolfAiState{WolfAiKind::AttackRecentAttacker, target.to_bits(), now + 90};
    });
}

void tick_wolf_attack(EntityStore& store, Entity wolf, std::array<float, 3> at, std::optional<Entity> target,
                      std::uint64_t now, float speed) {
    const Position* tp = target ? store.get<Position>(*target) : nullptr;
    // The wolf only halts here; its attack state stays and runs out at its own end tick.
    if (!tp) {
        if (auto* v = store.get<Velocity>(wolf)) v->x = v->z = 0;
        return;
    }
    const std::array<float, 3> there{tp->x, tp->y, tp->z};
    steer(store, wolf, heading(at, there), speed);
    // Bites follow the common clock, not the wolf's last bite: one that comes into reach at tick
    // 41 bites at 60.
    if (now % BITE_EVERY != 0 || distance(at, there) > BITE_REACH) return;
    // The first bite opens a 10-tick window, so two wolves biting one target on the same tick take
    // 3 health together, not 6.
    if (auto* h = store.get<Health>(*target); h && h->invulnerable_ticks == 0) {
        h->current = std::max(0.0f, h->current - BITE_DAMAGE);
        h->hurt_flash_ticks = 6;
        h->invulnerable_ticks = 10;
    }
}

void run_tamed_wolves(EntityStore& store, const std::vector<Owner>& owners, std::uint64_t tick) {
    struct Step {
        Entity wolf;
        std::array<float, 3> at;
        Order order;
    };
    // Orders wait until the walk is over, since a bite changes the health of another entity; each
    // keeps the position its decision was based on.
    std::vector<Step> steps;
    store.each<const MobKind, const Position, WolfData>([&](Entity e, const MobKind& k, const Position& p,
                                                            WolfData& w) {
        if (k.kind != MobType::Wolf || !w.ownership.is_owned()) return;
        std::optional<std::array<float, 3>> owner;
        for (const Owner& o : owners)
            if (o.key == w.ownership.owner_pubkey) owner = o.position;
        auto [next, order] = tick_wolf(w, {p.x, p.y, p.z}, owner, tick);
        w = std::move(next);
        steps.push_back({e, {p.x, p.y, p.z}, order});
    });
    const float walk = mob_def(MobType::Wolf).speed / 20.0f;
    for (const Step& s : steps) {
        switch (s.order.kind) {
            case OrderKind::Stand:
            case OrderKind::LostOwner:
                if (auto* v = store.get<Velocity>(s.wolf)) v->x = v->z = 0;
                break;
            case OrderKind::MoveToOwner: steer(store, s.wolf, heading(s.at, s.order.owner), walk); break;
            case OrderKind::AttackTarget: {
                // The target may have left the store since the fight began; then none is passed on
                // and the wolf stops.
                Entity target = Entity::from_bits(s.order.target);
                tick_wolf_attack(store, s.wolf, s.at,
                                 store.contains(target) ? std::optional<Entity>{target} : std::nullopt, tick,
                                 walk * 1.2f);
                break;
            }
        }
    }
}

}  // namespace morvatel::sim::wolves
