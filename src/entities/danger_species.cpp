/*
 * Steers bees, bears, hyenas, squids, fish and sharks by updating their state and Velocity, and
 * hands stings, bites and eaten food back to the caller as records. Each dispatch function first
 * copies the matching entities and their positions out of a store query, then works through that
 * list, because the store must not change structurally inside a query. For bees and bears a
 * separate tick function picks the next state and the dispatcher turns it into motion. Suffocation
 * damage and dropped shark teeth are written straight to the store instead.
 */
#include "entities/danger_species.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/hyena_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/squid_ai.hpp"
#include "items/chest.hpp"
#include "items/item_info.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

using Vec3 = std::array<float, 3>;
constexpr float TAU = 2.0f * std::numbers::pi_v<float>;
constexpr std::uint32_t SALT_ANGLE = 1597334677u, SALT_DISTANCE = 3194669354u, SALT_RISE = 497036735u;

// Tests the variant by position, so reordering the alternatives of MobAi::state changes which mobs
// the bee and squid dispatchers pick up.
bool idle_or_wander(const MobAi& ai) { return ai.state.index() <= 1; }

Vec3 unit(Vec3 v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that NaN fails it too. A zero, NaN or infinite length gives the
    // zero vector, which makes a mob standing on its target stop instead of dividing by zero.
    if (!(l > 0.0f) || !std::isfinite(l)) return {0, 0, 0};
    return {v[0] / l, v[1] / l, v[2] / l};
}

// Below a speed of 0.001 the old yaw is kept; atan2(0, 0) would otherwise snap a stopped mob to
// yaw 0.
void set_heading(EntityStore& store, Entity e, float vx, float vz) {
    if (vx * vx + vz * vz > 0.000001f)
        if (MobAi* ai = store.get<MobAi>(e)) ai->yaw = std::atan2(vz, vx);
}

// All three axes toward a point.
void fly_toward(EntityStore& store, Entity e, Vec3 from, Vec3 to, float speed, bool heading) {
    Velocity* v = store.get<Velocity>(e);
    if (!v) return;
    const Vec3 u = unit({to[0] - from[0], to[1] - from[1], to[2] - from[2]});
    *v = {u[0] * speed, u[1] * speed, u[2] * speed};
    if (heading) set_heading(store, e, v->x, v->z);
}

// Horizontal only.
void run_toward(EntityStore& store, Entity e, Vec3 from, float tx, float tz, float speed) {
    // The vertical velocity is left alone, so whatever else drives it keeps working while the mob
    // runs.
    Velocity* v = store.get<Velocity>(e);
    if (!v) return;
    const Vec3 u = unit({tx - from[0], 0.0f, tz - from[2]});
    v->x = u[0] * speed;
    v->z = u[2] * speed;
    set_heading(store, e, v->x, v->z);
}

// Squared distance that ignores height. It is enough for comparing players; callers that test
// against a range take the root first.
float flat_d2(Vec3 a, Vec3 b) { return (a[0] - b[0]) * (a[0] - b[0]) + (a[2] - b[2]) * (a[2] - b[2]); }

// Returns an index into players, or nothing when the list is empty. The strict comparison lets the
// lower index win a tie.
std::optional<std::size_t> nearest_flat(Vec3 p, species_ai::Players players) {
    std::optional<std::size_t> best;
    float best_d2 = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const float d2 = flat_d2(p, players[i]);
        if (!best || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

// The slot named, or else the nearest player.
std::optional<std::size_t> chase_target(Vec3 p, std::uint64_t named, species_ai::Players players) {
    // The bound is checked on the 64-bit slot before it is narrowed, so a stale or oversized slot
    // falls through to the nearest player.
    if (named < players.size()) return static_cast<std::size_t>(named);
    return nearest_flat(p, players);
}

float speed_of(MobType k) { return mob_def(k).speed / 20.0f; }

// A null chest record counts as holding no food.
bool chest_has_food(const ChestData* c) { return c && chest::has_food(*c); }

// Largest offset on any axis, so diagonal neighbours count as 1: offsets of 1, -1 and 0 give 1.
std::int32_t chebyshev(BlockPos a, BlockPos b) {
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
}

// An entity and a copy of its position, gathered during a query for use after it. C only labels
// the list.
template <class C>
struct Listed {
    Entity e;
    Vec3 pos;
};

}  // namespace

namespace bee_ai {

// The checks run in priority order: running anger, a new threat, straying from home, then
// wandering. The first that applies returns, so a bee far from home still turns on a close
// attacker.
std::pair<BeeData, BeeOrder> tick_bee(BeeData bee, Vec3 pos, std::optional<BeeThreat> threat, std::uint64_t tick) {
    using species_ai::draw;
    using species_ai::fraction;
    if (bee.state.kind == BeeStateKind::Angry) {
        // Anger runs on a timer. Provoked at tick 100, the bee has until = 160: it pursues through
        // tick 159 and the sting is ordered at 160.
        if (bee.state.until <= tick) return {bee, {BeeOrderKind::Sting, {}, bee.state.target}};
        if (threat && threat->slot == bee.state.target) return {bee, {BeeOrderKind::Pursue, threat->position, threat->slot}};
        // With the target missing, or another attacker recorded, the bee holds but stays angry at
        // its first target while the timer runs on.
        return {bee, {}};
    }
    if (threat && std::sqrt(flat_d2(pos, threat->position)) <= 4.0f) {
        bee.state = BeeState{BeeStateKind::Angry, threat->slot, tick + 60};
        return {bee, {BeeOrderKind::Pursue, threat->position, threat->slot}};
    }
    // Measured flat from the home block's corner, while the flight aims at the block's centre. A
    // bee without a home skips this and wanders freely.
    if (bee.home) {
        const float dx = static_cast<float>(bee.home->x) - pos[0], dz = static_cast<float>(bee.home->z) - pos[2];
        if (std::sqrt(dx * dx + dz * dz) > 20.0f) {
            bee.state = BeeState{BeeStateKind::ReturnHome, 0, 0};
            return {bee, {BeeOrderKind::FlyTo, {bee.home->x + 0.5f, bee.home->y + 0.5f, bee.home->z + 0.5f}, 0}};
        }
    }
    // A clock behind the stored tick counts as no time passed; the unsigned subtraction would
    // otherwise wrap to a huge gap and force a new target.
    const std::uint64_t since = tick >= bee.last_wander_tick ? tick - bee.last_wander_tick : 0;
    if (since >= 40) {
        // The draws depend only on the tick and a salt, so bees that retarget on the same tick get
        // the same offset from their own positions. A fraction of 0.5 gives distance 3 and rise
        // 0.25.
        const float a = fraction(draw(tick, SALT_ANGLE)) * TAU;
        const float d = fraction(draw(tick, SALT_DISTANCE)) * 6.0f;
        const float h = fraction(draw(tick, SALT_RISE)) * 2.5f - 1.0f;
        const Vec3 target{pos[0] + std::cos(a) * d, std::max(pos[1] + h, 1.0f), pos[2] + std::sin(a) * d};
        bee.state = BeeState{BeeStateKind::Wander, 0, 0};
        bee.wander_target = target;
        bee.last_wander_tick = tick;
        return {bee, {BeeOrderKind::FlyTo, target, 0}};
    }
    bee.state = BeeState{BeeStateKind::Idle, 0, 0};
    return {bee, {}};
}

}  // namespace bee_ai

namespace bear_ai {

// The scan, the arrival check and the eating check all ask this function, so an id added here
// takes effect in all three.
bool is_ripe_crop(std::uint16_t id) {
    switch (id) {
        case 34: case 38: case 42: case 49: case 93: case 97: case 98: case 103: case 107: return true;
        default: return false;
    }
}

// Advances one bear by one tick. The world is read-only here: a finished meal is returned as an
// effect for the caller to carry out, and other calls return an empty effect.
BearEffect tick(BearData& bear, const World& world, BlockPos at, std::uint64_t now) {
    const std::uint32_t old_cooldown = bear.cooldown;
    if (bear.cooldown > 0) --bear.cooldown;
    BearState& s = bear.state;
    // Handled before the cooldown check, which would otherwise reset an angry bear to the default
    // state. The cooldown still counts down during anger.
    if (s.kind == BearStateKind::Angry) {
        if (s.ticks_left > 0) --s.ticks_left;
        if (s.ticks_left == 0) s = BearState{};
        return {};
    }
    // Tests the value from before the decrement. A cooldown of 1200 blocks the next 1199 calls,
    // and the one that finds 1 goes on to the states below.
    if (old_cooldown > 1) {
        s = BearState{};
        return {};
    }
    // Copied out because s refers to the bear's own state, which is overwritten before the effect
    // is built from this position.
    const BlockPos food{s.x, s.y, s.z};
    switch (s.kind) {
        case BearStateKind::Forage: {
            // Scanning reads 25 x 25 x 25 = 15625 blocks, so it is limited to once in 20 ticks. If
            // the clock has gone back, the scan runs at once.
            if (now - bear.last_scan_tick < 20 && now >= bear.last_scan_tick) return {};
            bear.last_scan_tick = now;
            if (world.chunks.empty()) return {};
            std::optional<BearState> best;
            std::int32_t best_d = 0;
            for (std::int32_t dx = -12; dx <= 12; ++dx)
                for (std::int32_t dy = -12; dy <= 12; ++dy)
                    for (std::int32_t dz = -12; dz <= 12; ++dz) {
                        const BlockPos c{at.x + dx, at.y + dy, at.z + dz};
                        const std::uint16_t id = world.get_block(c.x, c.y, c.z);
                        bool chest = false;
                        if (id == block::CHEST) {
                            if (!chest_has_food(world.chest_at(c))) continue;
                            chest = true;
                        } else if (!is_ripe_crop(id)) {
                            continue;
                        }
                        const std::int32_t d = std::max({std::abs(dx), std::abs(dy), std::abs(dz)});
                        // Equal distances keep the earlier find, so ties go to the lowest x, then
                        // y, then z.
                        if (best && d >= best_d) continue;
                        best_d = d;
                        best = BearState{.kind = BearStateKind::Approach, .is_chest = chest, .x = c.x, .y = c.y, .z = c.z};
                    }
            if (best) s = *best;
            return {};
        }
        case BearStateKind::Approach:
            if (chebyshev(at, food) >= 2) return {};
            // The food may have gone while the bear walked, so it is checked again on arrival; if
            // it is gone, the bear starts over.
            if (s.is_chest ? chest_has_food(world.chest_at(food)) : is_ripe_crop(world.get_block(food.x, food.y, food.z)))
                s = BearState{.kind = s.is_chest ? BearStateKind::RaidChest : BearStateKind::EatCrop,
                              .x = food.x, .y = food.y, .z = food.z, .timer = s.is_chest ? 60u : 40u};
            else
                s = BearState{};
            return {};
        case BearStateKind::EatCrop:
        case BearStateKind::RaidChest: {
            const bool crop = s.kind == BearStateKind::EatCrop;
            // Checked on every call, so food removed halfway through ends the meal with no effect
            // and no cooldown.
            const bool there = crop ? is_ripe_crop(world.get_block(food.x, food.y, food.z)) : chest_has_food(world.chest_at(food));
            if (!there) {
                s = BearState{};
                return {};
            }
            // A timer of 40 set on arrival yields the effect on the 40th call after it.
            if (s.timer > 0) --s.timer;
            if (s.timer > 0) return {};
            bear.cooldown = crop ? 1200 : 1800;
            s = BearState{};
            return {crop ? BearEffectKind::EatCrop : BearEffectKind::TakeFood, food};
        }
        case BearStateKind::Angry: break;
    }
    return {};
}

}  // namespace bear_ai

namespace species_ai {

std::vector<BeeSting> dispatch_bees(EntityStore& store, Players players, std::uint64_t tick) {
    struct Bee {
        Entity e;
        Vec3 pos;
        std::optional<bee_ai::BeeThreat> threat;
    };
    std::vector<Bee> bees;
    store.each<const MobKind, const MobAi, const BeeData, const Position, Opt<const LastAttacker>>(
        [&](Entity e, const MobKind& k, const MobAi& ai, const BeeData&, const Position& p, const LastAttacker* la) {
            if (k.kind != MobType::Bee || !idle_or_wander(ai)) return;
            Bee b{e, {p.x, p.y, p.z}, std::nullopt};
            // A slot outside the player list gives no threat, which keeps the index valid and
            // makes an angry bee hold until its timer ends.
            if (la && la->slot < players.size()) b.threat = bee_ai::BeeThreat{la->slot, players[la->slot]};
            bees.push_back(b);
        });
    std::vector<BeeSting> stings;
    const float speed = speed_of(MobType::Bee) * 1.4f;
    for (const Bee& b : bees) {
        BeeData* data = store.get<BeeData>(b.e);
        auto [next, order] = bee_ai::tick_bee(*data, b.pos, b.threat, tick);
        *data = next;
        switch (order.kind) {
            case bee_ai::BeeOrderKind::FlyTo: fly_toward(store, b.e, b.pos, order.point, speed, true); break;
            case bee_ai::BeeOrderKind::Pursue: fly_toward(store, b.e, b.pos, order.point, speed * 1.5f, true); break;
            case bee_ai::BeeOrderKind::Sting: stings.push_back({b.e, order.target}); break;
            // Hold writes nothing, so the bee keeps the velocity it already had.
            case bee_ai::BeeOrderKind::Hold: break;
        }
    }
    return stings;
}

std::vector<BearWorldEffect> dispatch_bears(EntityStore& store, const World& world, Players players, std::uint64_t tick) {
    std::vector<BearWorldEffect> out;
    const float speed = speed_of(MobType::Bear);
    std::vector<Listed<BearData>> bears;
    store.each<const MobKind, const Position, const BearData>([&](Entity e, const MobKind& k, const Position& p, const BearData&) {
        if (k.kind == MobType::Bear) bears.push_back({e, {p.x, p.y, p.z}});
    });
    for (const auto& b : bears) {
        BearData& data = *store.get<BearData>(b.e);
        const BlockPos at{floor_to_i32(b.pos[0]), floor_to_i32(b.pos[1]), floor_to_i32(b.pos[2])};
        const bear_ai::BearEffect effect = bear_ai::tick(data, world, at, tick);
        // Read after the tick, so a bear that has just found food starts walking in the same call.
        const BearState& s = data.state;
        if (s.kind == BearStateKind::Angry) {
            if (auto t = chase_target(b.pos, s.target, players)) run_toward(store, b.e, b.pos, players[*t][0], players[*t][2], speed);
        } else if (s.kind == BearStateKind::Approach) {
            run_toward(store, b.e, b.pos, s.x + 0.5f, s.z + 0.5f, speed);
        }
        // The effect is tested apart from the state, because the call that finishes a meal has
        // already reset the state.
        if (effect.kind == bear_ai::BearEffectKind::EatCrop) out.push_back(bear_effect::EatCrop{effect.at.x, effect.at.y, effect.at.z});
        if (effect.kind == bear_ai::BearEffectKind::TakeFood) out.push_back(bear_effect::TakeFood{effect.at.x, effect.at.y, effect.at.z});
    }
    return out;
}

void dispatch_hyenas(EntityStore& store, Players players, std::uint32_t time_of_day) {
    const std::uint32_t t = time_of_day % 24000;
    // Night spans the wrap: a time of 28000 becomes 4000 and counts as night, as does 20000.
    const bool night = t < 4500 || t > 19500;
    const float speed = speed_of(MobType::Hyena);
    std::vector<Listed<HyenaData>> hyenas;
    store.each<const MobKind, const Position, const HyenaData>([&](Entity e, const MobKind& k, const Position& p, const HyenaData&) {
        if (k.kind == MobType::Hyena) hyenas.push_back({e, {p.x, p.y, p.z}});
    });
    for (const auto& h : hyenas) {
        HyenaData& d = *store.get<HyenaData>(h.e);
        const std::uint32_t old = d.mode;
        // Mode 2 is kept here but not entered. With provoked_ticks at 3 it lasts two more calls;
        // the third finds 1 and falls back to 1 at night or 0 by day. The test must come before
        // the decrement below.
        d.mode = old == 2 && d.provoked_ticks > 1 ? 2 : night ? 1 : 0;
        if (old == 2 && d.provoked_ticks > 0) --d.provoked_ticks;
        if (d.mode == 0) {
            if (Velocity* v = store.get<Velocity>(h.e)) {
                // Resting hyenas slow down over several calls instead of stopping dead: 1.0
                // becomes 0.3, then 0.09.
                v->x *= 0.3f;
                v->z *= 0.3f;
            }
            continue;
        }
        auto target = d.mode == 1 ? nearest_flat(h.pos, players) : chase_target(h.pos, d.target, players);
        if (target) run_toward(store, h.e, h.pos, players[*target][0], players[*target][2], speed);
    }
}

void dispatch_squids(EntityStore& store, const World& world, std::uint64_t tick) {
    // Drawn once per call, so all swimmers that retarget on this tick share the same offset.
    const float d = fraction(draw(tick, SALT_DISTANCE)) * 5.0f;
    const float rise = fraction(draw(tick, SALT_RISE)) * 2.0f - 1.0f;
    const float a = fraction(draw(tick, SALT_ANGLE)) * TAU;
    struct Swimmer {
        Entity e;
        Vec3 pos;
        MobType kind;
    };
    std::vector<Swimmer> swimmers;
    store.each<const MobKind, const MobAi, const Position, const SquidData>(
        [&](Entity e, const MobKind& k, const MobAi& ai, const Position& p, const SquidData&) {
            if ((k.kind == MobType::Squid || k.kind == MobType::Fish || k.kind == MobType::GlowSquid) && idle_or_wander(ai))
                swimmers.push_back({e, {p.x, p.y, p.z}, k.kind});
        });
    for (const Swimmer& s : swimmers) {
        SquidData& q = *store.get<SquidData>(s.e);
        enum { Hold, Swim, Suffocate } order = Hold;
        const bool wet = world.get_block(floor_to_i32(s.pos[0]), floor_to_i32(s.pos[1]), floor_to_i32(s.pos[2])) == block::WATER;
        if (wet) {
            const std::uint64_t j = tick >= q.last_retarget_tick ? tick - q.last_retarget_tick : 0;
            // Back in water within 60 ticks of the last retarget, the old target is dropped and
            // the swimmer holds until the interval is up. Otherwise it picks a new one.
            if (q.out_of_water || j >= 60) {
                if (j >= 60) {
                    q.swim_target = Vec3{s.pos[0] + std::cos(a) * d, std::max(s.pos[1] + rise, 1.0f), s.pos[2] + std::sin(a) * d};
                    q.last_retarget_tick = tick;
                    order = Swim;
                } else {
                    q.swim_target.reset();
                }
            } else if (q.swim_target) {
                order = Swim;
            }
            q.out_of_water = false;
        } else {
            if (q.out_of_water) {
                // The first dry tick only sets the deadline. Leaving water at tick 100 means
                // damage can start at 160, and touching water clears the count.
                if (tick >= q.air_deadline) order = Suffocate;
            } else {
                q.air_deadline = tick + 60;
            }
            q.out_of_water = true;
        }
        if (order == Swim && q.swim_target) fly_toward(store, s.e, s.pos, *q.swim_target, speed_of(s.kind), false);
        if (order == Suffocate)
            if (Health* h = store.get<Health>(s.e); h && h->invulnerable_ticks == 0) {
                h->current = std::max(h->current - 1.0f, 0.0f);
                h->hurt_flash_ticks = 6;
                h->invulnerable_ticks = 10;
            }
    }
}

std::vector<SharkBite> dispatch_sharks(EntityStore& store, const World& world, Players players, std::uint64_t tick) {
    std::vector<SharkBite> bites;
    // Looked up once per player, so the block reads do not repeat for each shark.
    std::vector<bool> swimming(players.size());
    for (std::size_t i = 0; i < players.size(); ++i)
        swimming[i] = world.get_block(floor_to_i32(players[i][0]), floor_to_i32(players[i][1]), floor_to_i32(players[i][2])) ==
                      block::WATER;
    std::vector<Listed<int>> sharks;
    store.each<const MobKind, const Position>([&](Entity e, const MobKind& k, const Position& p) {
        if (k.kind == MobType::Shark) sharks.push_back({e, {p.x, p.y, p.z}});
    });
    const float speed = speed_of(MobType::Shark);
    for (const auto& s : sharks) {
        std::optional<std::size_t> prey;
        float best = 0;
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (!swimming[i]) continue;
            // Both the hunting range and the bite range ignore height, though the chase itself
            // moves on all three axes.
            const float d = std::sqrt(flat_d2(s.pos, players[i]));
            if (d > 22.0f || (prey && !(d < best))) continue;
            prey = i;
            best = d;
        }
        if (!prey) continue;
        fly_toward(store, s.e, s.pos, players[*prey], speed, true);
        // spawn_item adds to the store, which is why this loop runs over the copied list and not
        // inside the query.
        if (tick % 60 == 0) {
            const float x = s.pos[0];
            // Converting NaN or an out-of-range float to an integer is undefined behaviour, so
            // those cases are clamped first.
            const std::int32_t xi = std::isnan(x) ? 0 : x >= 2147483647.0f ? INT32_MAX : x <= -2147483648.0f ? INT32_MIN : static_cast<std::int32_t>(x);
            // The multiplier is odd, so within one tick sharks at different xi get different
            // values.
            const std::uint32_t h = static_cast<std::uint32_t>(tick) ^ static_cast<std::uint32_t>(xi) * 2654435761u;
            spawn_item(store, s.pos, ItemStack{Item::material(MaterialId::SharkTooth), 1}, h);
        }
        if (best <= 2.2f) bites.push_back({*prey, s.pos});
    }
    return bites;
}

}  // namespace species_ai

}  // namespace morvatel
