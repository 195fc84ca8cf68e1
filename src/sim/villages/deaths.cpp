/*
 * Settles deaths: dying mobs become drops, kill credit and lost standing, and a dead player's
 * things go into a grave that can be reclaimed. For mobs, whatever is needed from the dying is
 * read while their components exist; then they are despawned, and the rest works from the events
 * and snapshots left. For players, the stacks are gathered into one grave record, a cell is found
 * or made for it, and reclaiming hands the stacks back. A grave's slot order follows the bag's,
 * which lets a stack return to its old place.
 */
#include "sim/villages/deaths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/log.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "sim/plans/builder.hpp"
#include "sim/state/player_record.hpp"
#include "sim/villages/raids.hpp"
#include "sim/state/reputation.hpp"
#include "sim/villages/village_life.hpp"
#include "world/block_ids.hpp"
#include "world/mined_drops.hpp"
#include "world/waypoints.hpp"
#include "world/world.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel::deaths {

namespace {

bool dying(const Health& h) { return h.current <= 0.0f; }  // NaN is not dying

// Casting a float outside the int32 range is undefined, so the ends are pinned and NaN becomes 0.
// As a float the upper bound rounds to 2147483648, which itself does not fit, hence the >=.
// Truncation goes toward zero, so -0.9 and 0.9 both give 0.
std::int32_t trunc_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// A batch of items flying together from one seed.
void spawn_batch(EntityStore& store, std::array<float, 3> at, const std::vector<ItemStack>& stacks, std::uint32_t seed) {
    for (const ItemStack& s : stacks) spawn_item(store, at, s, seed);
}

// Mixes the seed and keeps the top 24 bits, so the result is a multiple of 1/16777216 from 0 up
// to, but never reaching, 1. Seed 0 gives exactly 0.
double unit_from_seed(std::uint32_t s) {
    std::uint64_t z = std::uint64_t{s} * 0x9E3779B97F4A7C15ull;
    z ^= z >> 32;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    return static_cast<double>(z >> 40) / 16777216.0;
}

}  // namespace

// Copies what the drops need from components that vanish with the entity, so it must run before
// despawn_dead. The copies are found again by entity, which serves only as a key once the body is
// gone.
Snapshots snapshot_before_despawn(EntityStore& store) {
    Snapshots out;
    store.each<const Health, const MobKind, const WolfData, const Position>(
        [&](Entity e, const Health& h, const MobKind& k, const WolfData& w, const Position&) {
            if (dying(h) && k.kind == MobType::Wolf) out.wolves.emplace_back(e, w.ownership.owner_pubkey);
        });
    store.each<const Health, const MobKind, const HorseData, const Position>(
        [&](Entity e, const Health& h, const MobKind& k, const HorseData& d, const Position&) {
            if (dying(h) && (k.kind == MobType::Donkey || k.kind == MobType::Mule) && d.pack)
                out.packs.emplace_back(e, *d.pack);
        });
    return out;
}

// Removes every entity that is dying, but only one with both a kind and a position yields an
// event; the others go without drops or credit. The store is changed after the walk, not during
// it, and an event holds copies, so it outlives the body.
std::vector<DeathEvent> despawn_dead(EntityStore& store) {
    std::vector<DeathEvent> events;
    std::vector<Entity> others;
    store.each<const Health, Opt<const MobKind>, Opt<const Position>, Opt<const LastAttacker>>(
        [&](Entity e, const Health& h, const MobKind* k, const Position* p, const LastAttacker* la) {
            if (!dying(h)) return;
            if (k && p) {
                std::optional<std::uint64_t> by;
                if (la) by = la->slot;
                events.push_back({e, {p->x, p->y, p->z}, k->kind, by});
            } else {
                others.push_back(e);
            }
        });
    for (const DeathEvent& d : events) store.despawn(d.entity);
    for (Entity e : others) store.despawn(e);
    return events;
}

// The height plays no part, and x and z are truncated: deaths at (10.2, 5.7) and (10.9, 5.1) with
// the same t share a seed and so the same rolls. The unsigned products may wrap, which is well
// defined.
std::uint32_t drop_seed(float x, float z, std::uint32_t t) {
    return static_cast<std::uint32_t>(trunc_i32(x)) * 374761393u ^ static_cast<std::uint32_t>(trunc_i32(z)) * 668265263u ^
           t * 2246822519u;
}

void spawn_drops_for_death(EntityStore& store, const World& world, const Snapshots& snaps, const DeathEvent& d,
                           std::uint32_t t) {
    const std::uint32_t s = drop_seed(d.position[0], d.position[2], t);
    auto wolf = std::find_if(snaps.wolves.begin(), snaps.wolves.end(), [&](const auto& w) { return w.first == d.entity; });
    if (d.kind == MobType::Wolf && wolf != snaps.wolves.end()) {
        // Only a wolf with no owner leaves anything here; an owned one drops nothing. The roll is
        // 1 + floor(2u) with u below 1, so u = 0.3 gives one bone, u = 0.7 two, and three cannot
        // come up.
        if (wolf->second.empty()) {
            const auto bones = static_cast<std::uint8_t>(1 + static_cast<int>(std::floor(2.0 * unit_from_seed(s))));
            spawn_batch(store, d.position,
                        {{Item::material(MaterialId::Leather), 1}, {Item::material(MaterialId::Bone), bones}}, s);
        }
    } else {
        spawn_batch(store, d.position, drops_for(d.kind, s), s);
    }
    auto pack = std::find_if(snaps.packs.begin(), snaps.packs.end(), [&](const auto& p) { return p.first == d.entity; });
    if (pack != snaps.packs.end()) {
        std::vector<ItemStack> stacks;
        for (const Slot& slot : pack->second.slots)
            if (slot) stacks.push_back(*slot);
        stacks.push_back({Item::block(block::CHEST), 1});
        // The seed is shifted so the pack's things do not fly exactly as the body's drops do; the
        // salt-lick bonus below has a shift of its own.
        spawn_batch(store, d.position, stacks, s + 39441u);
    }
    std::optional<MaterialId> bonus;
    switch (d.kind) {
        case MobType::Cow: case MobType::Horse: bonus = MaterialId::Leather; break;
        case MobType::Pig: bonus = MaterialId::RawPorkchop; break;
        case MobType::Sheep: case MobType::Goat: bonus = MaterialId::Wool; break;
        default: break;
    }
    if (!bonus) return;
    const BlockPos c{floor_to_i32(d.position[0]), floor_to_i32(d.position[1]), floor_to_i32(d.position[2])};
    // A cube, not a sphere: each axis may differ by up to 8. A death at x = 100.9 floors to 100,
    // so a lick at 108 counts and one at 109 does not. Several licks still give one bonus.
    const bool near_lick = std::any_of(world.salt_licks.begin(), world.salt_licks.end(), [&](const BlockPos& l) {
        return std::abs(std::int64_t{l.x} - c.x) <= 8 && std::abs(std::int64_t{l.y} - c.y) <= 8 &&
               std::abs(std::int64_t{l.z} - c.z) <= 8;
    });
    if (near_lick) spawn_batch(store, d.position, {{Item::material(*bonus), 1}}, s + 23063u);
}

// The steps before despawn_dead read the dying and must stay ahead of it. With credit off, bodies
// still go and drops still fall, but the killer's part of the loop is skipped. The returned
// changes are the builders' graves alone.
std::vector<BlockChange> run_mob_deaths(SimState& sim, const PlayerList& players, bool credit) {
    // Owned virurarees: their death is mourned, never avenged.
    std::vector<Entity> owned_virurarees;
    sim.entities.each<const Health, const VirurareData>([&](Entity e, const Health& h, const VirurareData& v) {
        if (dying(h) && v.ownership.is_owned()) owned_virurarees.push_back(e);
    });
    village_life::count_brigand_deaths(sim.world, sim.entities);
    // Raiders are credited to their raid before their bodies go.
    raid::credit_fallen_raiders(sim, players);
    std::vector<BlockChange> graves = builder::settle_fallen_builders(sim, players);
    const Snapshots snaps = snapshot_before_despawn(sim.entities);
    const std::vector<DeathEvent> events = despawn_dead(sim.entities);
    const std::uint64_t now = sim.clock.tick_count;
    for (const DeathEvent& d : events) {
        const std::uint32_t s = drop_seed(d.position[0], d.position[2], sim.clock.time_of_day);
        spawn_drops_for_death(sim.entities, sim.world, snaps, d, sim.clock.time_of_day);
        // The drops are already spawned, so this ends only the credit. The attacker is a slot
        // number kept from the mob, and the bound check stops one past the end of the list from
        // being used as an index.
        if (!credit || !d.last_attacker || *d.last_attacker >= players.size()) continue;
        const std::size_t slot = static_cast<std::size_t>(*d.last_attacker);
        PlayerRecord* p = players[slot];
        if (!p || p->dead) continue;
        auto& count = p->kill_counter[d.kind];
        if (count < UINT32_MAX) ++count;
        p->quests.count_kill(d.kind);
        sim::note_challenge(sim, slot, ChallengeEvent::Kind::KillMob, true);
        emit_effect(sim.effects, {SimEffect::Kind::Smoke, d.position, s, 6});
        if (d.kind == MobType::Virurare) {
            if (std::find(owned_virurarees.begin(), owned_virurarees.end(), d.entity) != owned_virurarees.end()) {
                sim::tell(sim, slot, "Your tamed Virurare is gone. The wild ones say nothing.", 4.0);
            } else {
                p->vow_since = now;
                sim::tell(sim, slot, "The Virurarees will remember this…", 5.0);
            }
        }
        if (d.kind == MobType::Villager || d.kind == MobType::Peddler) {
            // Standing is lost at most once per VILLAGER_PENALTY_TICKS. The tick is noted only
            // when a village is found at the place, so a killing elsewhere does not start the
            // wait. These continues end the whole event, so a step added after this block would be
            // skipped for them.
            if (p->villager_penalty_tick && now - *p->villager_penalty_tick < VILLAGER_PENALTY_TICKS) continue;
            auto village = reputation::village_at_position(sim.world.village_anchors, d.position);
            if (!village) continue;
            p->reputation.adjust(*village, -25);
            p->villager_penalty_tick = now;
            sim::tell(sim, slot, "The villagers saw that. Your standing here just dropped.", 3.0);
        }
    }
    return graves;
}

// ---- Players ----

std::optional<BlockPos> find_safe_grave_pos(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    // Tries the cell itself, then up to six above, then squares of up to three steps around at the
    // same height and the four above it; it never looks below. Heights are 64-bit, so y + 6 cannot
    // overflow, and the range check runs before the cast back.
    auto in_range = [](std::int64_t h) { return h >= 0 && h <= 95; };
    auto free = [&](std::int32_t cx, std::int64_t cy, std::int32_t cz) {
        return in_range(cy) && world.get_block(cx, static_cast<std::int32_t>(cy), cz) == 0;
    };
    if (free(x, y, z)) return BlockPos{x, y, z};
    for (std::int64_t i = 1; i <= 6; ++i)
        if (free(x, y + i, z)) return BlockPos{x, static_cast<std::int32_t>(y + i), z};
    // Height is the outer loop, so a cell three steps away at foot level wins over one a single
    // step away but one block higher.
    for (std::int64_t dy = 0; dy <= 4; ++dy) {
        if (!in_range(y + dy)) continue;
        for (std::int32_t r = 1; r <= 3; ++r)
            for (std::int32_t dx = -r; dx <= r; ++dx) {
                auto try_cell = [&](std::int32_t dz) { return free(x + dx, y + dy, z + dz); };
                if (std::abs(dx) == r) {
                    for (std::int32_t dz = -r; dz <= r; ++dz)
                        if (try_cell(dz)) return BlockPos{x + dx, static_cast<std::int32_t>(y + dy), z + dz};
                } else {
                    for (std::int32_t dz : {-r, r})
                        if (try_cell(dz)) return BlockPos{x + dx, static_cast<std::int32_t>(y + dy), z + dz};
                }
            }
    }
    return std::nullopt;
}

namespace {

bool open_for_grave(const World& w, BlockPos p) {
    return w.get_block(p.x, p.y, p.z) == block::AIR && !w.block_entities.contains(p);
}

// The cell of column (x, z) nearest to height y that `fits`, above before
// below at each distance.
template <class Fits>
std::optional<BlockPos> nearest_in_column(std::int32_t x, std::int32_t y, std::int32_t z, Fits fits) {
    // A death above or below the world starts from the nearest end. From 10 the order is 10, 11,
    // 9, 12, 8; d runs to the full height so that a start at one end still reaches the other.
    const std::int32_t from = std::clamp(y, 0, WORLD_HEIGHT - 1);
    for (std::int32_t d = 0; d < WORLD_HEIGHT; ++d) {
        if (from + d < WORLD_HEIGHT && fits(BlockPos{x, from + d, z})) return BlockPos{x, from + d, z};
        if (d > 0 && from - d >= 0 && fits(BlockPos{x, from - d, z})) return BlockPos{x, from - d, z};
    }
    return std::nullopt;
}

// How far a grave may go to the side when its own column has no open cell:
// the player walks there, so it stays within a few steps.
constexpr std::int32_t GRAVE_SIDE_REACH = 8;

// A cell a grave may take over when no open cell is near: never a record
// (a chest, a furnace, another grave), a cell with sheets on its faces, one
// half of a door, a piston's head or bedrock.
bool may_replace(const World& w, BlockPos p) {
    const std::uint16_t id = w.get_block(p.x, p.y, p.z);
    return id != block::AIR && id != block::BEDROCK && id != block::OAK_DOOR && id != block::PISTON_HEAD &&
           !w.block_entities.contains(p) && !w.face_attachments.contains(p);
}

bool is_fluid(std::uint16_t id) { return id == block::WATER || id == block::LAVA; }

// Where a grave goes that no open cell can take: the nearest fluid of the
// death's own column, else its nearest block that may be replaced.
std::optional<BlockPos> cell_to_replace(const World& w, std::array<float, 3> at) {
    const std::int32_t x = floor_to_i32(at[0]), y = floor_to_i32(at[1]), z = floor_to_i32(at[2]);
    if (auto wet = nearest_in_column(x, y, z, [&](BlockPos p) { return is_fluid(w.get_block(p.x, p.y, p.z)) && may_replace(w, p); }))
        return wet;
    return nearest_in_column(x, y, z, [&](BlockPos p) { return may_replace(w, p); });
}

// Moves `grave` into the world at the cell for it; a block it replaces goes
// into it as what breaking that block gives, so nothing of the world's is
// lost either. None, `grave` left as it was, only where the whole column is
// bedrock and records.
std::optional<BlockPos> place_grave(SimState& sim, std::array<float, 3> at, GraveData& grave) {
    World& w = sim.world;
    std::optional<BlockPos> pos = grave_cell(w, at);
    if (!pos) {
        pos = cell_to_replace(w, at);
        // The record is moved from only once a cell is certain, so after a failure the callers can
        // still spill what it holds.
        if (!pos) return std::nullopt;
        const std::uint16_t old = w.get_block(pos->x, pos->y, pos->z);
        if (!is_fluid(old)) {
            ItemStack back = mine_drop_with_seed(old, break_seed(pos->x, pos->y, pos->z, sim.clock.tick_count));
            if (back.count > 0) grave.slots.emplace_back(std::move(back));
        }
        w.set_block(pos->x, pos->y, pos->z, block::GRAVE);
        // Clears the meta of the block that stood here, which would otherwise stay on the grave.
        // Fluids and neighbours are then told that the cell changed.
        w.set_meta(*pos, 0);
        fluids::notify_block_edit(sim.water, sim.lava, w, *pos, old, block::GRAVE);
        w.update_scheduler.enqueue_neighbours(*pos);
    } else {
        w.set_block(pos->x, pos->y, pos->z, block::GRAVE);
    }
    w.insert_grave(*pos, std::move(grave));
    return pos;
}

}  // namespace

// Only looks, changing nothing. After the close search come the death's own column, upward and
// then downward, and last the loaded columns beside it. None means no open cell within
// GRAVE_SIDE_REACH, and place_grave then replaces a block.
std::optional<BlockPos> grave_cell(const World& w, std::array<float, 3> at) {
    const std::int32_t x = floor_to_i32(at[0]), y = floor_to_i32(at[1]), z = floor_to_i32(at[2]);
    if (auto near = find_safe_grave_pos(w, x, y, z); near && open_for_grave(w, *near)) return near;
    // A y above the world skips this loop, and the one below starts at the top; a negative y
    // starts here at 0 and skips that one.
    for (std::int32_t cy = std::max(y, 0); cy < WORLD_HEIGHT; ++cy)
        if (open_for_grave(w, {x, cy, z})) return BlockPos{x, cy, z};
    for (std::int32_t cy = std::min(y, WORLD_HEIGHT - 1); cy >= 0; --cy)
        if (open_for_grave(w, {x, cy, z})) return BlockPos{x, cy, z};
    // Solid rock, or a flooded or molten shaft, to the top: the nearest
    // column beside it that has an open cell, ring by ring, and on a ring the
    // cell nearest the death's height.
    const auto open = [&](BlockPos p) { return open_for_grave(w, p); };
    for (std::int32_t r = 1; r <= GRAVE_SIDE_REACH; ++r) {
        std::optional<BlockPos> best;
        auto consider = [&](std::int64_t cx, std::int64_t cz) {
            if (cx < INT32_MIN || cx > INT32_MAX || cz < INT32_MIN || cz > INT32_MAX) return;
            const auto ix = static_cast<std::int32_t>(cx), iz = static_cast<std::int32_t>(cz);
            if (!w.is_loaded_at(ix, iz)) return;
            auto c = nearest_in_column(ix, y, iz, open);
            // Only a strictly nearer height replaces the best, so the first column met keeps a
            // tie.
            if (c && (!best || std::abs(std::int64_t{c->y} - y) < std::abs(std::int64_t{best->y} - y))) best = c;
        };
        for (std::int32_t d = -r; d <= r; ++d) {
            consider(std::int64_t{x} + d, std::int64_t{z} - r);
            consider(std::int64_t{x} + d, std::int64_t{z} + r);
        }
        // The corners were done by the first loop, so these two sides stop one short: at r = 1
        // that is 6 + 2 = 8 columns.
        for (std::int32_t d = -r + 1; d <= r - 1; ++d) {
            consider(std::int64_t{x} - r, std::int64_t{z} + d);
            consider(std::int64_t{x} + r, std::int64_t{z} + d);
        }
        if (best) return best;
    }
    return std::nullopt;
}

// Puts loose stacks into a grave at the spot, or spawns them there when no cell is found. None
// comes back for an empty list and for the spill alike, so the caller learns only of a grave that
// was laid.
std::optional<BlockChange> lay_grave(SimState& sim, std::array<float, 3> at, std::vector<ItemStack> stacks,
                                     std::uint32_t salt) {
    // No slot holds more than its item stacks to, nor an empty stack.
    std::vector<ItemStack> held;
    // Splits oversized stacks and leaves out empty ones: 200 of an item that stacks to 64 become
    // 64, 64, 64 and 8. The limit must be at least 1, or `left` would never shrink.
    for (const ItemStack& s : stacks)
        for (std::uint32_t left = s.count; left > 0;) {
            const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, s.item.stack_limit()));
            held.push_back({s.item, n});
            left -= n;
        }
    stacks = std::move(held);
    if (stacks.empty()) return std::nullopt;
    GraveData grave;
    grave.time_of_day = sim.clock.time_of_day;
    for (const ItemStack& s : stacks) grave.slots.emplace_back(s);
    if (auto pos = place_grave(sim, at, grave))
        return BlockChange{pos->x, pos->y, pos->z, block::GRAVE, sim.world.meta_at(*pos)};
    log::get("morvatel_engine::deaths")->warn("no cell for a grave near ({}, {}, {}): its things lie there", at[0], at[1], at[2]);
    std::uint32_t n = 0;
    // Each stack gets a seed of its own, where spawn_batch gives all its stacks the same one.
    for (const ItemStack& s : stacks) spawn_item(sim.entities, at, s, salt + n++ * 2654435769u);
    return std::nullopt;
}

// Acts once per death: clearing death_pending first makes a second call return an empty outcome.
// Without keep_inventory the bag is emptied here, while health and position are left to respawn.
PlayerDeathOutcome handle_player_death(SimState& sim, PlayerRecord& p, std::size_t slot,
                                       std::vector<ItemStack> also_carried) {
    PlayerDeathOutcome out;
    if (!p.death_pending) return out;
    p.death_pending = false;
    const BlockPos at{floor_to_i32(p.position[0]), floor_to_i32(p.position[1]), floor_to_i32(p.position[2])};
    waypoint::push_death_marker(sim.world.waypoints, at);
    const std::uint32_t b = sim.clock.time_of_day * 2654435761u ^ static_cast<std::uint32_t>(slot) * 2246822519u;
    if (sim.world.keep_inventory) {
        out.loss = "You kept everything you carried.";
        // What the bag had no room for lies where a save keeps it.
        if (auto laid = lay_grave(sim, p.position, std::move(also_carried), b)) {
            out.changes.push_back(*laid);
            out.notice = fmt::format("Your grave is at {}, {}, {} — go and reclaim it", laid->x, laid->y, laid->z);
            out.loss = fmt::format("You kept everything in your bag; what it had no room for lies in a grave at {}, {}, {}.",
                                   laid->x, laid->y, laid->z);
        }
        return out;
    }
    out.loss = "You carried nothing, so nothing was lost.";
    GraveData grave;
    grave.time_of_day = sim.clock.time_of_day;
    bool any = !also_carried.empty();
    for (Slot& s : p.inventory.slots) {
        any = any || s.has_value();
        // Empty slots are pushed too, so grave slot i matches bag slot i, which
        // restore_to_inventory relies on; the also carried stacks follow after them. A moved-from
        // optional still holds a value, hence the reset.
        grave.slots.push_back(std::move(s));
        s.reset();
    }
    for (ItemStack& s : also_carried) grave.slots.push_back(std::move(s));
    if (!any) return out;
    // Under water or in a flooded cave there is no open cell beside the feet:
    // the grave goes up the column, or beside it, never loose on the floor
    // for a save to lose.
    if (auto pos = place_grave(sim, p.position, grave)) {
        out.changes.push_back({pos->x, pos->y, pos->z, block::GRAVE, sim.world.meta_at(*pos)});
        out.notice = fmt::format("Your grave is at {}, {}, {} — go and reclaim it", pos->x, pos->y, pos->z);
        out.loss = fmt::format("Your things lie in a grave at {}, {}, {}.", pos->x, pos->y, pos->z);
        return out;
    }
    log::get("morvatel_engine::deaths")->warn("no cell for a grave near ({}, {}, {}): the things lie there", at.x, at.y, at.z);
    out.loss = "Your things were dropped where you fell; they last five minutes.";
    std::uint32_t n = 0;
    for (const Slot& s : grave.slots)
        if (s) spawn_item(sim.entities, p.position, *s, b + n++ * 2654435769u);
    return out;
}

// Overwrites the position, so handle_player_death must run first, or the grave and the death
// marker would land at the spawn point.
void respawn(PlayerRecord& p) {
    p.health = p.max_health;
    p.dead = false;
    p.hurt_flash = p.invulnerable_ticks = 0;
    p.hunger = p.max_food;
    p.hunger_ticks = p.regen_ticks = p.starve_ticks = 0;
    p.position = p.spawn_point;
    p.velocity = {0, 0, 0};
}

// Each stack goes to its own slot if that is free, otherwise wherever add_item finds room, and
// what does not fit returns to the same grave slot. True means the grave is now empty. Taken slots
// are reset, so a later call on a half-emptied grave moves nothing twice.
bool restore_to_inventory(GraveData& grave, Inventory& inv) {
    for (std::size_t i = 0; i < grave.slots.size(); ++i) {
        if (!grave.slots[i]) continue;
        ItemStack stack = std::move(*grave.slots[i]);
        grave.slots[i].reset();
        if (i < INVENTORY_SLOTS && !inv.slots[i]) {
            inv.slots[i] = std::move(stack);
            continue;
        }
        if (auto rest = inv.add_item(std::move(stack))) grave.slots[i] = std::move(*rest);
    }
    return std::none_of(grave.slots.begin(), grave.slots.end(), [](const Slot& s) { return s.has_value(); });
}

// None when the block is not a grave. The stacks are taken from a copy, since grave_at gives a
// const record, and the copy is written back: with room for two of three stacks, the third stays
// for the next try. A grave block without a record counts as empty and is cleared away.
std::optional<ReclaimOutcome> reclaim_grave(World& world, BlockPos at, Inventory& inv) {
    if (world.get_block(at.x, at.y, at.z) != block::GRAVE) return std::nullopt;
    bool empty = true;
    if (const GraveData* g = world.grave_at(at)) {
        GraveData copy = *g;
        empty = restore_to_inventory(copy, inv);
        world.insert_grave(at, std::move(copy));
    }
    if (!empty) return ReclaimOutcome{"Inventory full — make room and grab the rest", std::nullopt};
    // The record must go along with the block; left behind, it would make open_for_grave refuse
    // this cell.
    world.remove_block_entity(at);
    world.set_block(at.x, at.y, at.z, 0);
    return ReclaimOutcome{"Recovered your things", BlockChange{at.x, at.y, at.z, 0, world.meta_at(at)}};
}

}  // namespace morvatel::deaths
