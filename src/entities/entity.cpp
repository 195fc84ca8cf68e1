/*
 * Spawns mobs and dropped items and advances them each tick: motion with block collision, item
 * ageing, pickup by players, and pushing a player out of entity boxes. Spawning decides which
 * components an entity gets, and the tick functions select entities by those components, so a
 * missing one leaves an entity out of a pass. Removals are gathered during a walk over the store
 * and carried out after it.
 */
#include "entities/entity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "entities/animal_product_state.hpp"
#include "entities/bear_ai.hpp"
#include "entities/bee_ai.hpp"
#include "entities/health.hpp"
#include "entities/companion.hpp"
#include "entities/genetics.hpp"
#include "entities/goat_ai.hpp"
#include "entities/horse_ai.hpp"
#include "entities/hyena_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/rabbit_ai.hpp"
#include "entities/squid_ai.hpp"
#include "entities/villager.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "items/inventory.hpp"
#include "world/block.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"
#include "worldgen/water.hpp"

namespace morvatel {

namespace {

constexpr std::uint16_t WATER = 6;

// Adds the species components in extra to the base that mobs share. Health starts full, with both
// timers at zero. mob_def aborts the process if the kind has no definition, so each kind passed
// here needs one.
template <class... Extra>
Entity spawn_bundle(EntityStore& store, MobType kind, std::array<float, 3> p, Extra... extra) {
    const MobDef& def = mob_def(kind);
    const float hp = static_cast<float>(def.health);
    return store.spawn(Position{p[0], p[1], p[2]}, Velocity{}, MobKind{kind}, Hitbox{def.width, def.height},
                       OnGround{false}, MobAi{}, Health{hp, hp, 0, 0}, std::move(extra)...);
}

}  // namespace

Entity spawn_mob(EntityStore& store, MobType kind, std::array<float, 3> p) {
    // Called only in the cases that attach Genetics. The seed depends on the spawn point alone, so
    // no random source is drawn on.
    auto genetics = [&] { return Genetics::wild(genetics_spawn_seed(p[0], p[1], p[2])); };
    using T = MobType;
    switch (kind) {
        case T::Cow:
        case T::Chicken:
        case T::Sheep: return spawn_bundle(store, kind, p, AnimalProductState{}, genetics());
        case T::Pig: return spawn_bundle(store, kind, p, genetics());
        case T::Villager:
        case T::Peddler: return spawn_bundle(store, kind, p, VillagerComponent{});
        case T::Wolf: return spawn_bundle(store, kind, p, WolfData{});
        case T::Horse:
        case T::Donkey:
        case T::Mule: return spawn_bundle(store, kind, p, HorseData{}, genetics());
        case T::Rabbit: return spawn_bundle(store, kind, p, RabbitData{}, genetics());
        case T::Goat: return spawn_bundle(store, kind, p, GoatData{}, genetics());
        case T::Bee: return spawn_bundle(store, kind, p, BeeData{}, Flying{});
        case T::Squid:
        case T::Fish:
        case T::GlowSquid: return spawn_bundle(store, kind, p, SquidData{});
        case T::Virurare: return spawn_bundle(store, kind, p, VirurareData{});
        case T::Bear: return spawn_bundle(store, kind, p, BearData{});
        case T::Hyena: return spawn_bundle(store, kind, p, HyenaData{});
        case T::Fox:
        case T::Cat: return spawn_bundle(store, kind, p, CompanionData{});
        case T::Parrot: return spawn_bundle(store, kind, p, Flying{}, CompanionData{});
        case T::Brigand:
        case T::Marauder:
        case T::Berserker:
        case T::Knight:
        case T::Shark:
        case T::PolarBear:
        case T::Reindeer:
        // These kinds carry no species data and leave the switch for the plain bundle below.
        case T::Crab: break;
    }
    return spawn_bundle(store, kind, p);
}

Entity spawn_scattered_mob(EntityStore& store, MobType kind, std::array<float, 3> pos) {
    Entity e = spawn_mob(store, kind, pos);
    store.insert(e, Scattered{});
    return e;
}

Entity spawn_item(EntityStore& store, std::array<float, 3> pos, const ItemStack& stack, std::uint32_t seed) {
    // Two separate parts of the seed give the sideways speeds, each from -0.125 to 0.1225. Seed 75
    // gives vx = (0.75 - 0.5) * 0.25 = 0.0625, and vz = -0.125 because 75 >> 8 is 0.
    const float vx = (static_cast<float>(seed % 100) / 100.0f - 0.5f) * 0.25f;
    const float vz = (static_cast<float>((seed >> 8) % 100) / 100.0f - 0.5f) * 0.25f;
    // With no thrower recorded, the pickup delay holds back every player.
    return store.spawn(Position{pos[0], pos[1] + 0.4f, pos[2]}, Velocity{vx, 0.22f, vz}, Hitbox{0.25f, 0.25f},
                       OnGround{false}, ItemEntity{stack, ITEM_PICKUP_DELAY, std::nullopt},
                       Lifetime{ITEM_LIFETIME_TICKS});
}

void tick_entities(EntityStore& store, const World& world, const BlockRegistry& registry) {
    auto solid = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return registry.is_solid(world.get_block(x, y, z));
    };
    // The order of steps matters. Ground contact is settled before the side tests, so that a
    // standing body, sunk a little by gravity, is first lifted out of the floor and the floor does
    // not count as a wall.
    store.each<Position, Velocity, const Hitbox, OnGround, Opt<const Flying>>(
        [&](Entity, Position& p, Velocity& v, const Hitbox& box, OnGround& ground, const Flying* flying) {
            // Over a column out of play there is nothing to stand on: wait for it.
            if (!world.is_loaded_at(floor_to_i32(p.x), floor_to_i32(p.z))) return;
            const float w = box.width / 2;
            const float h = box.height;
            if (flying) {
                v.x *= 0.91f;
                v.y *= 0.91f;
                v.z *= 0.91f;
            } else {
                // Gravity comes before drag, so a fall levels off near -0.81 blocks per tick. A
                // body at rest still gets -0.0728, which sinks it into the floor cell and lets the
                // ground step below find it again.
                v.y = (v.y - 0.08f) * 0.91f;
                v.x *= 0.91f;
                v.z *= 0.91f;
                BlockPos cell{floor_to_i32(p.x), floor_to_i32(p.y), floor_to_i32(p.z)};
                if (world.get_block(cell.x, cell.y, cell.z) == WATER) {
                    // Lift outweighs gravity, and the cap holds the rise at 0.12. From rest the
                    // speed goes -0.0728 + 0.12 = 0.0472, then about 0.09, then 0.12.
                    v.y = std::min(v.y + 0.12f, 0.12f);
                    if (auto f = flow_vector(world, cell)) {
                        v.x += 0.02f * (*f)[0];
                        v.z += 0.02f * (*f)[2];
                    }
                }
            }

            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
            ground.value = false;

            // A body never leaves the world's reach, so every cell below is a
            // few steps of a 32-bit loop whatever the step was given.
            {
                auto held = nearest_within_reach({p.x, p.y, p.z});
                if (p.y < VOID_Y) held[1] = p.y;  // the void below puts it back in the sky
                // Where the limit moved a coordinate, the speed along that axis stops too. This
                // compares against the old p, so it must precede the assignment.
                if (held[0] != p.x) v.x = 0;
                if (held[2] != p.z) v.z = 0;
                if (held[1] != p.y) v.y = 0;
                p = Position{held[0], held[1], held[2]};
            }

            // Searches only the cell row holding the feet, over the columns the box covers. Feet
            // at 63.93 in a solid cell go up to 64. A rising body skips this, so it is not set
            // down as it leaves the ground.
            if (v.y <= 0) {
                const std::int32_t cy = floor_to_i32(p.y);
                for (std::int32_t cx = floor_to_i32(p.x - w); cx <= floor_to_i32(p.x + w); ++cx)
                    for (std::int32_t cz = floor_to_i32(p.z - w); cz <= floor_to_i32(p.z + w); ++cz)
                        if (solid(cx, cy, cz) && p.y < static_cast<float>(cy) + 1) {
                            p.y = static_cast<float>(cy) + 1;
                            v.y = 0;
                            ground.value = true;
                        }
            }

            // Tiny speeds skip the wall test. Otherwise only the cells at the leading edge are
            // checked, on the side given by the sign of v.x.
            if (std::abs(v.x) > 0.0001f) {
                const std::int32_t y0 = floor_to_i32(p.y), y1 = floor_to_i32(p.y + h);
                const std::int32_t z0 = floor_to_i32(p.z - w), z1 = floor_to_i32(p.z + w);
                const std::int32_t px = v.x > 0 ? floor_to_i32(p.x + w) : floor_to_i32(p.x - w);
                auto any_solid = [&](std::int32_t ya, std::int32_t yb) {
                    for (std::int32_t y = ya; y <= yb; ++y)
                        for (std::int32_t z = z0; z <= z1; ++z)
                            if (solid(px, y, z)) return true;
                    return false;
                };
                if (any_solid(y0, y1)) {
                    // Climbing a block needs a box that spans more than one row and free cells
                    // from y0 + 1 to y1 + 1: at y 64 with height 1.4, rows 65 and 66. A dropped
                    // item lying at y 64 spans one row, so it stops at the wall.
                    if (y1 > y0 && !any_solid(y0 + 1, y1 + 1) && solid(px, y0, z0)) {
                        p.y = static_cast<float>(y0 + 1);
                        ground.value = true;
                    } else {
                        // Sets the box flush with the near face of the wall cell. With px = 10 and
                        // w = 0.45, a body moving right ends at 9.55 and one moving left at 11.45.
                        p.x = v.x > 0 ? static_cast<float>(px) - w : static_cast<float>(px) + 1 + w;
                        v.x = 0;
                    }
                }
            }

            // Uses the x and y left by the step above, so a body already stopped or lifted there
            // is tested from its corrected place.
            if (std::abs(v.z) > 0.0001f) {
                const std::int32_t y0 = floor_to_i32(p.y), y1 = floor_to_i32(p.y + h);
                const std::int32_t x0 = floor_to_i32(p.x - w), x1 = floor_to_i32(p.x + w);
                const std::int32_t pz = v.z > 0 ? floor_to_i32(p.z + w) : floor_to_i32(p.z - w);
                auto any_solid = [&](std::int32_t ya, std::int32_t yb) {
                    for (std::int32_t y = ya; y <= yb; ++y)
                        for (std::int32_t x = x0; x <= x1; ++x)
                            if (solid(x, y, pz)) return true;
                    return false;
                };
                if (any_solid(y0, y1)) {
                    if (y1 > y0 && !any_solid(y0 + 1, y1 + 1) && solid(x0, y0, pz)) {
                        p.y = static_cast<float>(y0 + 1);
                        ground.value = true;
                    } else {
                        p.z = v.z > 0 ? static_cast<float>(pz) - w : static_cast<float>(pz) + 1 + w;
                        v.z = 0;
                    }
                }
            }

            if (p.y < -64) {
                // The column is kept and the fall speed dropped, so the descent starts afresh.
                p.y = 80;
                v = Velocity{};
            }
        });
}

std::size_t tick_item_lifetimes(EntityStore& store, const World& world) {
    std::vector<Entity> expired;
    // Zero is tested before counting down, so a lifetime of 1 survives one call and ends on the
    // next.
    store.each<Lifetime, const Position>([&](Entity e, Lifetime& life, const Position& p) {
        if (!world.is_loaded_at(floor_to_i32(p.x), floor_to_i32(p.z))) return;
        if (life.ticks == 0) expired.push_back(e);
        else --life.ticks;
    });
    std::size_t removed = 0;
    for (Entity e : expired) removed += store.despawn(e) ? 1 : 0;
    // Unlike lifetimes, delays have no loaded-column test, so they run down everywhere and stop at
    // zero.
    store.each<ItemEntity>([](Entity, ItemEntity& item) {
        if (item.pickup_delay > 0) --item.pickup_delay;
    });
    return removed;
}

// Works in two passes: the first finds each item's nearest eligible player and records a plan, the
// second changes velocities, stacks and inventories.
std::vector<std::pair<std::size_t, ItemStack>> tick_item_pickups(EntityStore& store, std::span<PickupPlayer> players) {
    std::vector<std::pair<std::size_t, ItemStack>> result;
    if (players.empty()) return result;

    struct Plan {
        Entity entity;
        bool pickup = false;
        std::array<float, 3> dir{};
        ItemStack stack;
        std::size_t player = 0;
    };
    std::vector<Plan> plans;
    store.each<const Position, const ItemEntity>([&](Entity e, const Position& p, const ItemEntity& item) {
        // Without a thrower nobody is eligible until the delay ends. With one, only that player's
        // slot is passed over, and the dereference of thrown_by below relies on this return.
        if (item.pickup_delay > 0 && !item.thrown_by) return;
        std::optional<std::size_t> best;
        float best_d = 0;
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (item.pickup_delay > 0 && players[i].slot == *item.thrown_by) continue;
            const auto& q = players[i].position;
            float d = std::sqrt((q[0] - p.x) * (q[0] - p.x) + (q[1] - p.y) * (q[1] - p.y) + (q[2] - p.z) * (q[2] - p.z));
            // The comparison is strict, so the earlier player in the span wins a tie.
            if (!best || d < best_d) {
                best = i;
                best_d = d;
            }
        }
        if (!best) return;
        // Distance runs from the player's feet to the item's base. At 1.0 the item is taken, at
        // 2.0 it is drawn nearer, and from 2.4 on it is left alone.
        if (best_d < 1.4f) {
            plans.push_back(Plan{e, true, {}, item.stack, *best});
        } else if (best_d < 2.4f) {
            const auto& q = players[*best].position;
            std::array<float, 3> dir{q[0] - p.x, q[1] - p.y, q[2] - p.z};
            float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            if (len > 0 && std::isfinite(len)) dir = {dir[0] / len, dir[1] / len, dir[2] / len};
            else dir = {0, 0, 0};
            plans.push_back(Plan{e, false, dir, {}, 0});
        }
    });

    std::vector<Entity> taken;
    for (Plan& plan : plans) {
        if (!plan.pickup) {
            if (Velocity* v = store.get<Velocity>(plan.entity)) {
                v->x += 0.16f * plan.dir[0];
                v->y += 0.16f * plan.dir[1];
                v->z += 0.16f * plan.dir[2];
            }
            continue;
        }
        PickupPlayer& who = players[plan.player];
        // The plan names one player, so the item stays put this tick and is not offered to the
        // next nearest.
        if (!who.inventory) continue;
        const std::uint8_t offered = plan.stack.count;
        auto left = who.inventory->add_item(plan.stack);
        if (!left) {
            result.emplace_back(who.slot, plan.stack);
            taken.push_back(plan.entity);
            continue;
        }
        if (ItemEntity* item = store.get<ItemEntity>(plan.entity)) {
            // A partial fit splits the stack: 10 offered with 4 left over reports 6 and leaves 4
            // on the ground. If nothing fitted, nothing is reported.
            if (left->count < offered) {
                ItemStack went = plan.stack;
                went.count = static_cast<std::uint8_t>(offered - left->count);
                result.emplace_back(who.slot, std::move(went));
            }
            item->stack = std::move(*left);
        }
    }
    for (Entity e : taken) store.despawn(e);
    return result;
}

void push_player_from_entities(EntityStore& store, std::array<float, 3>& pos, std::array<float, 3>& vel) {
    store.each<const Position, const Hitbox>([&](Entity ent, const Position& p, const Hitbox& box) {
        if (!(p.y < pos[1] + 1.8f && pos[1] < p.y + box.height)) return;
        // ox and oz measure how deep the boxes overlap, and the player leaves along the shallower
        // axis. With width 0.9, e is 0.75; offsets of 0.5 in x and 0.1 in z give 0.25 and 0.65, so
        // x moves by 0.25. Equal depths go to z.
        const float e = box.width / 2 + 0.3f;
        const float ox = e - std::abs(pos[0] - p.x);
        const float oz = e - std::abs(pos[2] - p.z);
        if (!(ox > 0 && oz > 0)) return;
        // A parrot on a shoulder sits inside its owner's box and must not shove them.
        if (const CompanionData* c = store.get<CompanionData>(ent); c && c->state == CompanionState::Perch) return;
        // Never out past the edge of the world's reach.
        if (ox < oz) {
            pos[0] = std::clamp(pos[0] + (pos[0] > p.x ? ox : -ox), -PLAYABLE_DISTANCE, PLAYABLE_DISTANCE);
            vel[0] = 0;
        } else {
            pos[2] = std::clamp(pos[2] + (pos[2] > p.z ? oz : -oz), -PLAYABLE_DISTANCE, PLAYABLE_DISTANCE);
            vel[2] = 0;
        }
    });
}

}  // namespace morvatel
