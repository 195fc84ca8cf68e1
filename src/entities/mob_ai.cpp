/*
 * Steers mobs one tick at a time. tick_mob_ai walks the store, deals with water and tamed cats
 * first, and otherwise hands the mob to a MobStep, whose method for the current state writes
 * horizontal velocity and yaw. Those methods test a step with can_walk_to before taking it.
 * Counters inside a state change in place, but a change of state is queued and written after the
 * walk, so a new state first acts on the next tick. Random draws hash the mob's own tick count
 * with its entity index, so equal inputs repeat the same behaviour.
 */
#include "entities/mob_ai.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "common/geom.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "entities/villager.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/chunk.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

using Players = std::span<const std::array<float, 3>>;
constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

bool is_swimmer(MobType k) {
    return k == MobType::Squid || k == MobType::Fish || k == MobType::Shark || k == MobType::GlowSquid;
}

// The kinds a tamed cat keeps at bay.
bool shies_from_cats(MobType k) {
    return k == MobType::Hyena || k == MobType::Brigand || k == MobType::Marauder || k == MobType::Berserker;
}

constexpr float CAT_SHY_RADIUS = 12.0f;
// How near across a chaser comes: bodies touch, and a hostile's blow
// reaches 1.5.
constexpr float CHASE_CLOSEST = 0.9f;

float distance2(const std::array<float, 3>& a, const Position& p) {
    const float dx = a[0] - p.x, dy = a[1] - p.y, dz = a[2] - p.z;
    return dx * dx + dy * dy + dz * dz;
}

float flee_factor(MobType k) {
    switch (k) {
        case MobType::Horse:
        case MobType::Virurare: return 1.5f;
        case MobType::Rabbit: return 1.8f;
        default: return 1.3f;
    }
}

// Unsigned products wrap by definition, so a wrapped tick count does no harm. Mixing in the index
// sets apart mobs whose tick counts are equal. A mob gets one value per tick, so a turn and a
// duration drawn in the same step are linked.
std::uint32_t ai_hash(std::uint32_t ticks, std::uint32_t index) {
    std::uint32_t h = (ticks * 374761393u) ^ (index * 668265263u);
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return h;
}

// Turns by h % (2a) - a whole degrees: a = 60 and h = 130 give 10 - 60 = -50, and the range is -60
// to 59. Signed 64-bit subtraction keeps the negative half, which unsigned arithmetic would wrap.
// The modulus requires a to be nonzero.
void random_turn(float& yaw, std::uint32_t h, std::uint32_t a) {
    yaw += static_cast<float>(static_cast<std::int64_t>(h % (2 * a)) - static_cast<std::int64_t>(a)) * DEG;
}

// (x, z) normalised, or zero when it has no length.
std::array<float, 2> unit2(float x, float z) {
    const float len = std::sqrt(x * x + z * z);
    // Written as a negation so that NaN also lands here; with the infinity check, callers get a
    // unit vector or exact zero, never NaN.
    if (!(len > 0) || !std::isfinite(len)) return {0, 0};
    return {x / len, z / len};
}

// The index is good only for the list that was searched; chase and flee may search different ones.
struct Nearest {
    std::size_t index = 0;
    float distance = 0;
};

std::optional<Nearest> nearest_player(const Position& p, Players players) {
    std::optional<Nearest> best;
    float best_d2 = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const float dx = players[i][0] - p.x, dy = players[i][1] - p.y, dz = players[i][2] - p.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (!best || d2 < best_d2) {
            best = Nearest{i, 0};
            best_d2 = d2;
        }
    }
    if (best) best->distance = std::sqrt(best_d2);
    return best;
}

// Toward the nearest lick within 16 on every axis, a quarter of the way.
void bias_toward_salt_lick(const World& world, const Position& p, float& yaw) {
    std::optional<std::array<float, 3>> best;
    float best_d2 = 0;
    for (const BlockPos& l : world.salt_licks) {
        const float lx = static_cast<float>(l.x), ly = static_cast<float>(l.y), lz = static_cast<float>(l.z);
        if (std::max({std::abs(lx - p.x), std::abs(ly - p.y), std::abs(lz - p.z)}) > 16) continue;
        const float dx = lx + 0.5f - p.x, dy = ly - p.y, dz = lz + 0.5f - p.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // Within half a block the mob has arrived, so this lick stops pulling and another may draw
        // it instead.
        if (d2 < 0.25f) continue;
        if (!best || d2 < best_d2) {
            best = std::array<float, 3>{lx + 0.5f, ly, lz + 0.5f};
            best_d2 = d2;
        }
    }
    if (!best) return;
    const auto u = unit2((*best)[0] - p.x, (*best)[2] - p.z);
    // Three parts old heading to one part lick: facing +x with the lick due +z gives (0.75, 0.25),
    // a turn of about 18 degrees.
    const float dx = 0.75f * std::cos(yaw) + 0.25f * u[0];
    const float dz = 0.75f * std::sin(yaw) + 0.25f * u[1];
    if (dx * dx + dz * dz > 0.000001f) yaw = std::atan2(dz, dx);
}

std::optional<AiState> nearest_campfire(const World& world, const Position& p) {
    std::optional<AiState> best;
    float best_d2 = 144.0f;
    for (const auto& [pos, fire] : world.iter_campfires()) {
        // A record alone is not enough: its block must still be a campfire, and it must have fuel,
        // which also keeps zero out of the log2 below.
        if (fire.fuel_ticks == 0 || world.get_block(pos.x, pos.y, pos.z) != block::CAMPFIRE) continue;
        const float dx = static_cast<float>(pos.x) + 0.5f - p.x, dy = static_cast<float>(pos.y) + 0.5f - p.y,
                    dz = static_cast<float>(pos.z) + 0.5f - p.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 >= best_d2) continue;
        best_d2 = d2;
        // More fuel widens the ring, held between 2 and 6: 1024 ticks give 10 - 5 = 5, and 128 or
        // fewer give 2. The radius is fixed when the mob picks the fire and does not shrink as the
        // fuel burns.
        const float radius = std::min(6.0f, std::max(2.0f, std::log2(static_cast<float>(fire.fuel_ticks)) - 5.0f));
        best = ai_state::Campfire{pos.x, pos.y, pos.z, radius, 0};
    }
    return best;
}

// Borrows one mob's components for one tick. Velocity and ai are references, so writes to speed,
// yaw and the running state's counters reach the store at once.
struct MobStep {
    const World& world;
    const BlockRegistry& registry;
    Players players;
    std::vector<std::pair<Entity, AiState>>& changes;

    Entity e;
    Position& p;
    Velocity& v;
    const Hitbox& box;
    MobAi& ai;
    MobType kind;
    float speed = 0;
    bool hostile = false;
    std::uint32_t h = 0;

    // Assigning ai.state here would destroy the alternative that the running method still holds by
    // reference. Entries are applied in order, so the last one queued for a mob wins.
    void queue(AiState s) { changes.emplace_back(e, s); }
    void stop() { v.x = v.z = 0; }
    bool walkable(float sx, float sz, bool avoid_drops, float lift = 0) const {
        return can_walk_to({p.x + sx, p.y + lift, p.z + sz}, world, registry, avoid_drops, box.width, box.height);
    }

    // Until the pause runs out nothing is looked for, not even players. Then a hostile prefers a
    // player to a fire, and only a mob with neither takes a new heading, for 40 to 119 ticks.
    void idle(ai_state::Idle& s) {
        stop();
        if (s.left > 0) {
            --s.left;
            return;
        }
        auto near = nearest_player(p, players);
        if (hostile && near && near->distance < 16) return queue(ai_state::Chase{});
        if (auto fire = nearest_campfire(world, p)) return queue(*fire);
        random_turn(ai.yaw, h, 60);
        if (is_grazer(kind) && !world.salt_licks.empty()) bias_toward_salt_lick(world, p, ai.yaw);
        queue(ai_state::Wander{h % 80 + 40});
    }

    void wander(ai_state::Wander& s) {
        if (s.left == 0) {
            stop();
            queue(ai_state::Idle{h % 100 + 60});
        } else {
            --s.left;
            const float sx = std::cos(ai.yaw) * speed, sz = std::sin(ai.yaw) * speed;
            if (walkable(sx, sz, !hostile)) {
                v.x = sx;
                v.z = sz;
            } else {
                stop();
                queue(ai_state::Idle{h % 60 + 30});
            }
        }
        // Players are looked for on every tenth tick. Coming last, a chase queued here overrides
        // an idle queued above.
        if (hostile && ai.ticks % 10 == 0)
            if (auto near = nearest_player(p, players); near && near->distance < 16) queue(ai_state::Chase{});
    }

    void chase() {
        auto near = nearest_player(p, players);
        // The list can be empty while players are near, when cats guard them all; that ends the
        // chase too.
        if (!near || near->distance > 32) return queue(ai_state::Idle{h % 100 + 60});
        const auto& q = players[near->index];
        ai.yaw = std::atan2(q[2] - p.z, q[0] - p.x);
        // It closes to arm's length, where its blows land, and never walks
        // into the player's body (whose game would see out from inside it).
        if (std::hypot(q[0] - p.x, q[2] - p.z) < CHASE_CLOSEST) return stop();
        const auto u = unit2(q[0] - p.x, q[2] - p.z);
        const float sx = u[0] * speed, sz = u[1] * speed;
        // The second try lifts the feet by one block, so a ledge of that height does not halt the
        // chase. The velocity stays horizontal either way.
        if (walkable(sx, sz, false) || walkable(sx, sz, false, 1)) {
            v.x = sx;
            v.z = sz;
        } else {
            stop();
        }
        // A chase begins under 16 blocks and is dropped at once past 32. In between it lasts until
        // the mob's next tenth tick, so a player who slips out briefly may still be followed.
        if (near->distance > 16 && ai.ticks % 10 == 0) queue(ai_state::Idle{h % 40 + 40});
    }

    // Takes the full player list, not the one thinned by cats, so a guarded player still drives
    // the mob away.
    void flee(ai_state::Flee& s, Players everyone) {
        if (s.left == 0) {
            stop();
            return queue(ai_state::Idle{h % 40 + 40});
        }
        --s.left;
        auto near = nearest_player(p, everyone);
        std::array<float, 2> d{0, 0};
        if (near) d = unit2(p.x - everyone[near->index][0], p.z - everyone[near->index][2]);
        // With no player, or one exactly above or below, there is no direction away, so the
        // present heading serves.
        if (d[0] * d[0] + d[1] * d[1] < 0.000001f) d = {std::cos(ai.yaw), std::sin(ai.yaw)};
        ai.yaw = std::atan2(d[1], d[0]);
        const float f = speed * flee_factor(kind);
        const float sx = d[0] * f, sz = d[1] * f;
        if (walkable(sx, sz, true) || walkable(sx, sz, true, 1)) {
            v.x = sx;
            v.z = sz;
        } else {
            random_turn(ai.yaw, h, 60);
            stop();
        }
    }

    void campfire(ai_state::Campfire& s) {
        const CampfireData* fire = world.campfire_at({s.x, s.y, s.z});
        if (!fire || fire->fuel_ticks == 0) return queue(ai_state::Idle{h % 40 + 40});
        const float cx = static_cast<float>(s.x) + 0.5f, cy = static_cast<float>(s.y) + 0.5f,
                    cz = static_cast<float>(s.z) + 0.5f;
        const float dist = std::sqrt((cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y) + (cz - p.z) * (cz - p.z));
        if (hostile)
            if (auto near = nearest_player(p, players); near && near->distance < 16 && near->distance < dist)
                return queue(ai_state::Chase{});
        if (dist > s.radius + 0.5f) {
            ai.yaw = std::atan2(cz - p.z, cx - p.x);
            const auto u = unit2(cx - p.x, cz - p.z);
            const float sx = u[0] * speed, sz = u[1] * speed;
            if (walkable(sx, sz, false)) {
                v.x = sx;
                v.z = sz;
            } else {
                stop();
            }
            s.ticks_at_fire = 0;
            return;
        }
        stop();
        // The count reaches 200 inside the ring and the next tick ends the stay. Stepping outside
        // resets it above.
        if (s.ticks_at_fire <= 199) ++s.ticks_at_fire;
        else queue(ai_state::Idle{h % 100 + 60});
    }

    // The post has no height, so only horizontal distance counts, and no other state is queued
    // from here. Past 14 blocks the mob heads back; nearer, it walks straight at 60 percent speed
    // until blocked, then turns.
    void guard(const ai_state::Guard& s) {
        const float ax = static_cast<float>(s.x) + 0.5f, az = static_cast<float>(s.z) + 0.5f;
        const float d = std::hypot(ax - p.x, az - p.z);
        if (d > 14) {
            ai.yaw = std::atan2(az - p.z, ax - p.x);
            const auto u = unit2(ax - p.x, az - p.z);
            if (walkable(u[0] * speed, u[1] * speed, false)) {
                v.x = u[0] * speed;
                v.z = u[1] * speed;
            }
            return;
        }
        const float sx = std::cos(ai.yaw) * speed * 0.6f, sz = std::sin(ai.yaw) * speed * 0.6f;
        if (walkable(sx, sz, false)) {
            v.x = sx;
            v.z = sz;
        } else {
            random_turn(ai.yaw, h, 90);
            stop();
        }
    }
};

// The nearest dry column with ground under it within 16, the first in scan
// order on ties. A mob adrift reads over a thousand cells every tick, so the
// few chunks the search covers are looked up once.
std::optional<std::array<std::int32_t, 2>> dry_land_near(const World& world, const BlockRegistry& registry,
                                                        std::int32_t bx, std::int32_t by, std::int32_t bz) {
    // The shift rounds down for negatives too: bx = 5 gives -11 >> 4 = -1, so the 33 columns from
    // -11 to 21 fall in chunks -1, 0 and 1.
    const std::int32_t cx0 = (bx - 16) >> 4, cz0 = (bz - 16) >> 4;
    // At most 3 x 3 chunk columns, at the feet and below them.
    std::array<std::array<const Chunk*, 9>, 2> chunks{};
    for (int layer = 0; layer < 2; ++layer) {
        const std::int32_t y = by - layer;
        if (y < 0 || y >= WORLD_HEIGHT) continue;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) chunks[layer][i * 3 + j] = world.get_chunk({cx0 + i, y >> 4, cz0 + j});
    }
    auto read = [&](int layer, std::int32_t x, std::int32_t z) -> std::uint16_t {
        const Chunk* c = chunks[layer][((x >> 4) - cx0) * 3 + ((z >> 4) - cz0)];
        return c ? c->blocks[cell_index(x, by - layer, z)] : block::AIR;
    };
    // Holds an offset from the starting column, not a position; the caller turns it straight into
    // a heading.
    std::optional<std::array<std::int32_t, 2>> best;
    std::int32_t best_d2 = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t dx = -16; dx <= 16; ++dx)
        for (std::int32_t dz = -16; dz <= 16; ++dz) {
            const std::int32_t d2 = dx * dx + dz * dz;
            if (d2 == 0 || d2 >= best_d2) continue;
            // The cell at feet level only has to be something other than water, so a bank rising
            // to that level counts as dry.
            if (read(0, bx + dx, bz + dz) == block::WATER) continue;
            if (!registry.is_solid(read(1, bx + dx, bz + dz))) continue;
            best = std::array{dx, dz};
            best_d2 = d2;
        }
    return best;
}

}  // namespace

bool is_grazer(MobType k) {
    return k == MobType::Cow || k == MobType::Pig || k == MobType::Sheep || k == MobType::Horse || k == MobType::Goat;
}

bool can_walk_to(std::array<float, 3> t, const World& world, const BlockRegistry& registry, bool avoid_drops,
                 float width, float height) {
    const float half = width * 0.5f;
    // The small offset makes feet the block underneath: at y = 64 it is 63, and a height of 1.8
    // gives top = 65, so cells 64 and 65 must be free.
    const std::int32_t feet = floor_to_i32(t[1] - 0.01f), top = floor_to_i32(t[1] + height);
    const std::int32_t x0 = floor_to_i32(t[0] - half), x1 = floor_to_i32(t[0] + half);
    const std::int32_t z0 = floor_to_i32(t[2] - half), z1 = floor_to_i32(t[2] + half);
    const std::array<std::int32_t, 2> corners[] = {{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}};
    bool ground = false;
    // Counted in 64 bits: at the ends of the 32-bit range a cell above or
    // below the feet is one past it, and the body's few cells stay few.
    auto level = [](std::int64_t y) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(y, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    for (auto [x, z] : corners) {
        // One solid corner is enough to stand on, but all four must be clear of solids and water,
        // so the loop goes on after ground is found.
        ground = ground || registry.is_solid(world.get_block(x, feet, z));
        for (std::int64_t y = std::int64_t{feet} + 1; y <= top; ++y) {
            const std::uint16_t b = world.get_block(x, level(y), z);
            if (registry.is_solid(b) || b == block::WATER) return false;
        }
    }
    if (ground) return true;
    if (avoid_drops) return false;
    const std::int32_t cx = floor_to_i32(t[0]), cz = floor_to_i32(t[2]);
    // m is the depth of the drop: with feet = 63, ground at 60 gives m = 3 and passes, while
    // ground at 59 is refused. Only the column under the body's centre is searched.
    for (std::int64_t m = 1; m <= 4; ++m)
        if (registry.is_solid(world.get_block(cx, level(feet - m), cz))) return m <= 3;
    return false;
}

void tick_mob_ai(EntityStore& store, const World& world, const BlockRegistry& registry, Players players) {
    if (players.empty()) return;
    std::vector<std::pair<Entity, AiState>> changes;
    const auto cats = companion::tamed_cat_positions(store);
    std::vector<std::array<float, 3>> unguarded;
    // The guide walks by his own rule, never wandering off.
    store.each<Position, Velocity, const MobKind, const Hitbox, const OnGround, MobAi, Without<Ridden>,
               Without<TavrikMarker>>(
        [&](Entity e, Position& p, Velocity& v, const MobKind& mk, const Hitbox& box, const OnGround&, MobAi& ai) {
            // A mob in a column out of play waits for it to come back.
            if (!world.is_loaded_at(floor_to_i32(p.x), floor_to_i32(p.z))) return;
            ++ai.ticks;
            const MobDef& def = mob_def(mk.kind);
            const float speed = def.speed / 20.0f;
            // Getting out of water overrides the state, whose counters stand still meanwhile. The
            // step skips can_walk_to, which refuses water cells.
            if (!is_swimmer(mk.kind)) {
                const std::int32_t bx = floor_to_i32(p.x), by = floor_to_i32(p.y), bz = floor_to_i32(p.z);
                if (world.get_block(bx, by, bz) == block::WATER) {
                    if (auto dry = dry_land_near(world, registry, bx, by, bz)) {
                        ai.yaw = std::atan2(static_cast<float>((*dry)[1]), static_cast<float>((*dry)[0]));
                        v.x = std::cos(ai.yaw) * speed;
                        v.z = std::sin(ai.yaw) * speed;
                    } else {
                        v.x = v.z = 0;
                    }
                    return;
                }
            }
            Players seen = players;
            // Backing away from a cat also comes before any state, at half speed, and leaves the
            // state's counters untouched.
            if (shies_from_cats(mk.kind) && !cats.empty()) {
                const std::array<float, 3>* nearest = nullptr;
                float best = 0;
                for (const auto& c : cats) {
                    const float d2 = distance2(c, p);
                    if (d2 < CAT_SHY_RADIUS * CAT_SHY_RADIUS && (!nearest || d2 < best)) {
                        nearest = &c;
                        best = d2;
                    }
                }
                if (nearest) {
                    auto d = unit2(p.x - (*nearest)[0], p.z - (*nearest)[2]);
                    if (d[0] * d[0] + d[1] * d[1] < 0.000001f) d = {std::cos(ai.yaw), std::sin(ai.yaw)};
                    ai.yaw = std::atan2(d[1], d[0]);
                    v.x = d[0] * speed * 0.5f;
                    v.z = d[1] * speed * 0.5f;
                    return;
                }
                // A player beside a tamed cat is not there for these kinds.
                unguarded.clear();
                for (const auto& q : players) {
                    const Position at{q[0], q[1], q[2]};
                    if (std::none_of(cats.begin(), cats.end(), [&](const auto& c) {
                            return distance2(c, at) < CAT_SHY_RADIUS * CAT_SHY_RADIUS;
                        }))
                        unguarded.push_back(q);
                }
                // The span points into unguarded, which lives outside the walk and is not touched
                // again before the next mob, so it stays valid through the step.
                seen = unguarded;
            }
            MobStep step{world, registry, seen, changes, e, p, v, box, ai, mk.kind, speed, def.hostile,
                         ai_hash(ai.ticks, e.index)};
            std::visit(
                [&](auto& s) {
                    using S = std::decay_t<decltype(s)>;
                    // A new state needs its own branch here: whatever is not named falls through
                    // to guard.
                    if constexpr (std::is_same_v<S, ai_state::Idle>) step.idle(s);
                    else if constexpr (std::is_same_v<S, ai_state::Wander>) step.wander(s);
                    else if constexpr (std::is_same_v<S, ai_state::Chase>) step.chase();
                    else if constexpr (std::is_same_v<S, ai_state::Flee>) step.flee(s, players);
                    else if constexpr (std::is_same_v<S, ai_state::Campfire>) step.campfire(s);
                    else step.guard(s);
                },
                ai.state);
        });
    // The component is looked up afresh by entity, and the change is dropped if it is not found.
    for (auto& [e, s] : changes)
        if (MobAi* ai = store.get<MobAi>(e)) ai->state = s;
}

}  // namespace morvatel
