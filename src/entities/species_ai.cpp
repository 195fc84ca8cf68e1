/*
 * Steers rabbits, goats and riderless horses on top of the generic mob AI, touching only animals
 * whose generic state is one of the first two. Each dispatcher copies the matching animals into a
 * list, decides from that snapshot, writes the species data back and sets velocities through
 * steer. Random choices derive from the tick alone, so animals of one kind share their rolls
 * within a tick. Goats that ram a player change nothing on that player here; the impacts are
 * returned to the caller.
 */
#include "entities/species_ai.hpp"

#include <cmath>
#include <numbers>
#include <optional>

#include "entities/entity.hpp"
#include "entities/goat_ai.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/rabbit_ai.hpp"

namespace morvatel {

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

// This goes by position in the state variant, so reordering its alternatives changes which animals
// the dispatchers may steer.
bool idle_or_wander(const MobAi& ai) { return ai.state.index() <= 1; }


std::array<float, 2> unit2(float x, float z) {
    const float len = std::sqrt(x * x + z * z);
    // The negated test also catches NaN. A zero direction makes the animal stand still instead of
    // dividing by zero.
    if (!(len > 0) || !std::isfinite(len)) return {0, 0};
    return {x / len, z / len};
}

void walk_toward(EntityStore& store, Entity e, const std::array<float, 3>& from, float tx, float tz, float speed) {
    const auto u = unit2(tx - from[0], tz - from[2]);
    species_ai::steer(store, e, u[0] * speed, u[1] * speed);
}

// The player nearest in the horizontal plane, the first on ties.
std::optional<std::size_t> nearest_flat(const std::array<float, 3>& p, species_ai::Players players, float* d2_out) {
    std::optional<std::size_t> best;
    float best_d2 = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const float dx = players[i][0] - p[0], dz = players[i][2] - p[2];
        const float d2 = dx * dx + dz * dz;
        if (!best || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    // With no players this writes 0, which reads like a player at no distance, so callers must
    // test the returned index first.
    if (d2_out) *d2_out = best_d2;
    return best;
}

float flat_d2(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// One animal as it stood when the list was built; data is a working copy that the dispatcher must
// write back.
template <class C>
struct Listed {
    Entity e;
    std::array<float, 3> pos;
    MobType kind;
    C data;
};

}  // namespace

namespace horse_ai {

// Works on a copy and returns it with an order, leaving the store to the caller. The steps run in
// a fixed order: an expired flight ends, a fresh threat overrides whatever the state is, and only
// then does the state itself decide.
HorseStep tick_horse(HorseData h, std::array<float, 3> pos, std::optional<HorseThreat> threat, std::uint64_t tick) {
    using species_ai::draw;
    using species_ai::fraction;
    using species_ai::next_tick_draw;
    // The flight turns into a wander without a target, which the switch below turns into Idle in
    // the same call, unless a fresh threat starts a new flight.
    if (h.state.kind == HorseAiKind::Flee && tick >= h.state.until) {
        h.state = HorseAiState{HorseAiKind::Wander, 0, 0};
        h.wander_target.reset();
    }
    // The first comparison keeps the unsigned subtraction from wrapping when the hit lies ahead of
    // the tick. A hit at tick 100 counts up to tick 140, and each such tick renews the flight, so
    // it can last until 200.
    if (threat && tick >= threat->hit_tick && tick - threat->hit_tick <= 40) {
        h.state = HorseAiState{HorseAiKind::Flee, threat->slot, tick + 60};
        return {h, HorseOrder::FleeFrom, threat->position};
    }
    // Angle and distance use the same salt but different seeds; with one seed they would be the
    // same number, and far points would all lie in the same directions.
    auto point_at = [&](std::uint32_t salt) {
        const float a = fraction(draw(tick, salt)) * TAU;
        const float d = fraction(next_tick_draw(tick, salt)) * 12.0f;
        return std::array<float, 3>{pos[0] + std::cos(a) * d, pos[1], pos[2] + std::sin(a) * d};
    };
    switch (h.state.kind) {
        case HorseAiKind::Idle:
            // A chance of 5 in 100 per tick, drawn from the tick, so idle horses set off together.
            if (draw(tick, 1597334677u) % 100 < 5) {
                h.wander_target = point_at(3194669354u);
                h.last_retarget_tick = tick;
                h.state = HorseAiState{HorseAiKind::Wander, 0, 0};
                return {h, HorseOrder::WalkTo, *h.wander_target};
            }
            return {h, HorseOrder::Hold, {}};
        case HorseAiKind::Wander:
            // The limit is a squared distance: the horse has arrived once it is within half a
            // block.
            if (h.wander_target && flat_d2(*h.wander_target, pos) >= 0.25f) {
                // A target not reached in 80 ticks is replaced by one around the present position,
                // so an obstacle cannot hold the horse to one point forever.
                if (tick >= h.last_retarget_tick && tick - h.last_retarget_tick >= 80) {
                    h.wander_target = point_at(497036735u);
                    h.last_retarget_tick = tick;
                }
                return {h, HorseOrder::WalkTo, *h.wander_target};
            }
            h.state = HorseAiState{HorseAiKind::Idle, 0, 0};
            h.wander_target.reset();
            return {h, HorseOrder::Hold, {}};
        // A flight without a fresh threat gives no direction, so the horse gets Hold until the
        // flight expires.
        case HorseAiKind::Flee: break;
    }
    return {h, HorseOrder::Hold, {}};
}

}  // namespace horse_ai

namespace species_ai {

// Horizontal velocity and, when it moves, the heading.
void steer(EntityStore& store, Entity e, float vx, float vz) {
    // The vertical speed is left alone, so a fall or hop goes on.
    Velocity* v = store.get<Velocity>(e);
    if (!v) return;
    v->x = vx;
    v->z = vz;
    // Below this speed the old heading stays; atan2 of two zeros would turn a standing animal to
    // yaw 0.
    if (vx * vx + vz * vz > 0.000001f)
        if (MobAi* ai = store.get<MobAi>(e)) ai->yaw = std::atan2(vz, vx);
}


// Each rabbit is handled as fleeing, resting or hopping, tested in that order, so a near player
// cuts a rest short.
void dispatch_rabbits(EntityStore& store, Players players, std::uint64_t tick) {
    std::vector<Listed<RabbitData>> list;
    store.each<const Position, const MobKind, const MobAi, const RabbitData>(
        [&](Entity e, const Position& p, const MobKind& k, const MobAi& ai, const RabbitData& r) {
            if (k.kind == MobType::Rabbit && idle_or_wander(ai)) list.push_back({e, {p.x, p.y, p.z}, k.kind, r});
        });
    if (list.empty()) return;
    const float speed = mob_def(MobType::Rabbit).speed / 20.0f;
    // These are the steps of mix with a different multiplier on the tick, so using draw here would
    // change the hop directions.
    std::uint32_t x = (static_cast<std::uint32_t>(tick) * 2246822519u) ^ 2654435769u;
    x ^= x >> 16;
    x *= 2246822507u;
    x ^= x >> 13;
    const float angle = fraction((x * 3266489909u) ^ (x >> 16)) * TAU;
    const float hop_x = std::cos(angle), hop_z = std::sin(angle);

    for (auto& r : list) {
        if (!store.contains(r.e)) continue;
        float d2 = 0;
        const auto near = nearest_flat(r.pos, players, &d2);
        const float d = std::sqrt(d2);
        Velocity* v = store.get<Velocity>(r.e);
        // The two limits keep a rabbit from flickering between states: at 6 blocks a resting one
        // stays calm, while a fleeing one runs on until it is 8 away.
        if (near && (d < 4 || (r.data.mode == 2 && d < 8))) {
            r.data.mode = 2;
            // Between 4 and 8 blocks the hop time is not renewed, so a rabbit that has fled there
            // for 30 ticks hops again as soon as it gets clear.
            if (d < 4) r.data.last_hop_tick = tick;
            const auto u = unit2(r.pos[0] - players[*near][0], r.pos[2] - players[*near][2]);
            steer(store, r.e, u[0] * speed * 1.8f, u[1] * speed * 1.8f);
            if (v) v->y = 0.3f;
        } else if ((tick > r.data.last_hop_tick ? tick - r.data.last_hop_tick : 0) < 30) {
            // A last hop later than the current tick counts as 0 ticks ago and so also means rest.
            // The velocity is not touched.
            r.data.mode = 0;
        } else {
            r.data.mode = 1;
            r.data.last_hop_tick = tick;
            steer(store, r.e, hop_x * speed * 2.5f, hop_z * speed * 2.5f);
            if (v) v->y = 0.3f;
        }
        if (RabbitData* stored = store.get<RabbitData>(r.e)) *stored = r.data;
    }
}

// Player slots are indices into the given span, so the span must keep its order between ticks for
// a charge to stay on the same player.
std::vector<GoatImpact> dispatch_goats(EntityStore& store, Players players, std::uint64_t tick) {
    std::vector<GoatImpact> impacts;
    std::vector<Listed<GoatData>> list;
    store.each<const Position, const MobKind, const MobAi, const GoatData>(
        [&](Entity e, const Position& p, const MobKind& k, const MobAi& ai, const GoatData& g) {
            if (k.kind == MobType::Goat && idle_or_wander(ai)) list.push_back({e, {p.x, p.y, p.z}, k.kind, g});
        });
    if (list.empty()) return impacts;
    const float speed = mob_def(MobType::Goat).speed / 20.0f;
    // Rolled once for the whole herd: on a tick where this is 0, every listed goat that is idle or
    // wandering with a player within 6 starts a charge.
    const std::uint32_t charge_roll = draw(tick, 2591408147u) % 600;
    const std::uint32_t wander_roll = draw(tick, 390812263u) % 100;
    auto offset = [&](std::uint32_t salt) {
        const float a = fraction(draw(tick, salt)) * TAU;
        const float len = fraction(next_tick_draw(tick, salt)) * 8.0f;
        return std::array<float, 2>{std::cos(a) * len, std::sin(a) * len};
    };
    // The offsets are shared but added to each goat's own position, so goats that choose a target
    // in the same tick walk in parallel.
    const auto walk_a = offset(1384885733u);
    const auto walk_b = offset(3585481617u);

    enum class Order { Hold, Walk, Charge, Ram };
    for (auto& g : list) {
        if (!store.contains(g.e)) continue;
        float d2 = 0;
        const auto near = nearest_flat(g.pos, players, &d2);
        GoatData& s = g.data;
        Order order = Order::Hold;
        std::array<float, 2> goal{};
        switch (s.state.kind) {
            case GoatStateKind::Charge:
                // A charge begun at tick 100 ends at 130, and the cooldown runs until 250. The
                // target is carried into the cooldown because the Ram order below reads it from
                // there.
                if (tick >= s.state.until) {
                    order = Order::Ram;
                    s.state = GoatState{GoatStateKind::Cooldown, s.state.target, tick + 120};
                } else if (near && *near == s.state.target) {
                    order = Order::Charge;
                    goal = {players[*near][0], players[*near][2]};
                } else {
                    s.state = GoatState{GoatStateKind::Cooldown, 0, tick + 120};
                }
                break;
            case GoatStateKind::Cooldown:
                if (tick >= s.state.until) s.state = GoatState{};
                break;
            case GoatStateKind::Idle:
            case GoatStateKind::Wander:
                // The 36 is 6 blocks squared, measured without height.
                if (near && d2 <= 36.0f && charge_roll == 0) {
                    s.state = GoatState{GoatStateKind::Charge, *near, tick + 30};
                    order = Order::Charge;
                    goal = {players[*near][0], players[*near][2]};
                } else if (s.state.kind == GoatStateKind::Idle) {
                    if (wander_roll < 4) {
                        s.state = GoatState{GoatStateKind::Wander, 0, 0};
                        s.wander_target = std::array<float, 3>{g.pos[0] + walk_b[0], g.pos[1], g.pos[2] + walk_b[1]};
                        s.last_retarget_tick = tick;
                        order = Order::Walk;
                    }
                } else if (!s.wander_target || flat_d2(*s.wander_target, g.pos) < 0.25f) {
                    s.state = GoatState{};
                    s.wander_target.reset();
                } else {
                    if (tick >= s.last_retarget_tick && tick - s.last_retarget_tick >= 80) {
                        s.wander_target = std::array<float, 3>{g.pos[0] + walk_a[0], g.pos[1], g.pos[2] + walk_a[1]};
                        s.last_retarget_tick = tick;
                    }
                    order = Order::Walk;
                }
                // Walk is ordered only on paths where a wander target is set, which this
                // dereference relies on.
                if (order == Order::Walk) goal = {(*s.wander_target)[0], (*s.wander_target)[2]};
                break;
        }
        if (GoatData* stored = store.get<GoatData>(g.e)) *stored = s;
        switch (order) {
            case Order::Hold: break;
            case Order::Walk: walk_toward(store, g.e, g.pos, goal[0], goal[1], speed); break;
            case Order::Charge: walk_toward(store, g.e, g.pos, goal[0], goal[1], speed * 2.2f); break;
            case Order::Ram: {
                const std::uint64_t t = s.state.target;
                // The slot was stored ticks ago and the player list may have shrunk since, so it
                // is checked before indexing. Reach is 2.2 blocks on the flat, 4.84 squared.
                if (t < players.size() && flat_d2(players[t], g.pos) <= 2.2f * 2.2f) impacts.push_back({t, g.pos});
                break;
            }
        }
    }
    return impacts;
}

// No threat is passed on, so a flight never starts here; a horse already fleeing just holds until
// its time is up.
void dispatch_horses(EntityStore& store, std::uint64_t tick) {
    std::vector<Listed<HorseData>> list;
    store.each<const Position, const MobKind, const MobAi, const HorseData, Without<Ridden>>(
        [&](Entity e, const Position& p, const MobKind& k, const MobAi& ai, const HorseData& h) {
            const bool steed = k.kind == MobType::Horse || k.kind == MobType::Donkey || k.kind == MobType::Mule;
            if (steed && idle_or_wander(ai)) list.push_back({e, {p.x, p.y, p.z}, k.kind, h});
        });
    for (auto& h : list) {
        if (!store.contains(h.e)) continue;
        auto step = horse_ai::tick_horse(h.data, h.pos, std::nullopt, tick);
        if (HorseData* stored = store.get<HorseData>(h.e)) *stored = step.data;
        // Other orders set no velocity, so a holding horse keeps whatever motion it already had.
        if (step.order == horse_ai::HorseOrder::WalkTo)
            walk_toward(store, h.e, h.pos, step.point[0], step.point[2], mob_def(h.kind).speed / 20.0f);
    }
}

}  // namespace species_ai

}  // namespace morvatel
