/*
 * Keeps villages and hideouts peopled. The three step functions at the end run on every twentieth
 * tick and hand over to the spawning functions, which read village anchors, bells and hideout
 * records from the world and add or remove mobs in the entity store. Cells in `populated_villages`
 * are the shared memory of which villages already had their first villagers. Hideouts work as a
 * loop: spawning raises a band's living count and ties each mob to its home, and the death count
 * lowers it again, which in turn opens the way to a respawn or a restocked chest.
 */
#include "sim/villages/village_life.hpp"

#include <cmath>
#include <limits>

#include "common/log.hpp"
#include "entities/brigand_home.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/hideouts.hpp"
#include "worldgen/villages.hpp"

namespace morvatel::village_life {

namespace {

auto hideout_log() { return log::get("morvatel_engine::brigand_hideout_gen"); }

float distance(const Position& p, float x, float y, float z) {
    float dx = p.x - x, dy = p.y - y, dz = p.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool chunk_loaded(const World& world, const BlockPos& p) {
    // The shift rounds down, so x = -1 falls in chunk -1, where a division by 16 would give chunk
    // 0.
    return world.get_chunk({p.x >> 4, p.y >> 4, p.z >> 4}) != nullptr;
}

bool chest_empty(const World& world, const BlockPos& p) {
    const ChestData* c = world.chest_at(p);
    // A chest that is gone counts as empty, so breaking it starts a hideout's restock timer just
    // as looting it does.
    if (!c) return true;
    for (const Slot& s : c->slots)
        if (s) return false;
    return true;
}

// Builds a new Basic chest and fills its slots from 0 upwards, in loot order. The loot must fit
// into the slots of that tier.
void restock(World& world, const HideoutData& r, const BlockPos& p) {
    ChestData c = ChestData::for_tier(ChestTier::Basic);
    std::size_t slot = 0;
    for (auto& stack : brigand_hideout_gen::seed_hideout_loot(r.seed, r.grid_x, r.grid_z)) c.slots[slot++] = std::move(stack);
    world.insert_chest(p, std::move(c));
}

}  // namespace

// Puts one villager in each house of every anchored village that is not yet populated and whose
// layout centre lies in a loaded chunk. Villages that are not loaded are left unmarked, so a later
// call tries them again.
std::uint32_t spawn_initial_villagers(World& world, const BiomeGenerator& gen, EntityStore& entities) {
    std::uint32_t spawned = 0;
    std::vector<GridCell> done;
    for (const auto& [cell, anchor] : std::map(world.village_anchors)) {
        if (world.populated_villages.contains(cell)) continue;
        auto layout = village_gen::layout_for_cell(gen.seed, cell.x, cell.z, gen);
        if (!layout || !chunk_loaded(world, layout->centre)) continue;
        for (const auto& h : layout->houses)
            spawn_mob(entities, MobType::Villager,
                      {static_cast<float>(h.x) + 1.5f, static_cast<float>(h.y) + 1.0f, static_cast<float>(h.z) + 1.5f});
        spawned += static_cast<std::uint32_t>(layout->houses.size());
        done.push_back(cell);
    }
    // Marking the cells is what stops the next call from filling the same houses a second time.
    for (const GridCell& c : done) world.populated_villages.insert(c);
    return spawned;
}

// Adds at most one knight per village and call, so a village short of several fills up over
// several calls. Only cells with a generated layout of five houses or more qualify.
std::uint32_t tick_knight_spawn(World& world, const BiomeGenerator& gen, EntityStore& entities) {
    if (world.village_anchors.empty()) return 0;
    std::vector<Position> working, knights;
    entities.each<const Position, const MobKind, Opt<const VillagerComponent>>(
        [&](Entity, const Position& p, const MobKind& k, const VillagerComponent* v) {
            // Only villagers and peddlers with a profession count as workers towards a knight.
            if ((k.kind == MobType::Villager || k.kind == MobType::Peddler) && v && v->profession != Profession::None)
                working.push_back(p);
            if (k.kind == MobType::Knight) knights.push_back(p);
        });
    std::uint32_t spawned = 0;
    for (const auto& [cell, anchor] : std::map(world.village_anchors)) {
        auto layout = village_gen::layout_for_cell(gen.seed, cell.x, cell.z, gen);
        if (!layout || layout->houses.size() < 5) continue;
        float cx = static_cast<float>(anchor.x) + 0.5f, cy = static_cast<float>(anchor.y) + 0.5f,
              cz = static_cast<float>(anchor.z) + 0.5f;
        std::uint32_t v = 0, k = 0;
        for (const Position& p : working) v += distance(p, cx, cy, cz) < 24.0f;
        if (v < 3) continue;
        for (const Position& p : knights) k += distance(p, cx, cy, cz) < 32.0f;
        // One knight per ten workers, rounded down, but at least one: 3 to 19 workers allow 1
        // knight, 25 allow 2.
        if (k >= std::max(v / 10, 1u)) continue;
        Entity e = spawn_mob(entities, MobType::Knight, {cx + 1.5f, cy + 1.0f, cz});
        if (MobAi* ai = entities.get<MobAi>(e)) ai->state = ai_state::Guard{anchor.x, anchor.z};
        ++spawned;
    }
    return spawned;
}

// Settles peddlers who have reached a bell, turns the others towards their nearest bell, and now
// and then brings a new peddler to bells that have none near. Returns only the number settled.
std::uint32_t tick_wanderer_migration(World& world, EntityStore& entities, std::uint64_t tick) {
    std::vector<BlockPos> bells;
    for (const BlockPos& b : world.village_bells)
        if (world.get_block(b.x, b.y, b.z) == block::VILLAGE_BELL) bells.push_back(b);
    if (bells.empty()) return 0;

    std::vector<std::pair<Entity, Position>> peddlers;
    entities.each<const Position, const MobKind>([&](Entity e, const Position& p, const MobKind& k) {
        if (k.kind == MobType::Peddler) peddlers.emplace_back(e, p);
    });
    std::uint32_t settled = 0;
    std::vector<Entity> gone;
    std::vector<std::array<float, 3>> newcomers;
    for (const auto& [e, p] : peddlers) {
        const BlockPos* bell = nullptr;
        float best = 0;
        for (const BlockPos& b : bells) {
            float d = distance(p, b.x + 0.5f, b.y + 0.5f, b.z + 0.5f);
            // The nearest bell within 64 blocks wins; at equal distance the earlier one in the
            // list stays.
            if (d <= 64.0f && (!bell || d < best)) bell = &b, best = d;
        }
        if (!bell) continue;
        if (best >= 2.5f) {
            // The angle runs from +x towards +z, so a bell straight along +z gives about 1.57.
            if (MobAi* ai = entities.get<MobAi>(e))
                ai->yaw = std::atan2((bell->z + 0.5f) - p.z, (bell->x + 0.5f) - p.x);
            continue;
        }
        gone.push_back(e);
        newcomers.push_back({bell->x + 0.5f, bell->y + 1.0f, bell->z + 0.5f});
        // Village cells are 512 blocks wide: x = 600 lies in cell 1 and x = -1 in cell -1.
        GridCell cell{bell->x >> 9, bell->z >> 9};
        // The bell becomes the cell's anchor, replacing one already there. The cell is also marked
        // populated, so the first-villager step does not fill houses there on top of the settler.
        world.village_anchors[cell] = *bell;
        world.populated_villages.insert(cell);
        ++settled;
    }
    // Settled peddlers leave before the search below, so they no longer count as a peddler near
    // the bell.
    for (Entity e : gone) entities.despawn(e);
    for (const auto& at : newcomers) spawn_mob(entities, MobType::Villager, at);

    // The callers' step runs every 20 ticks, so the interval has to stay a multiple of 20 to be
    // met each time.
    if (tick != 0 && tick % WANDERER_MIGRATION_EVERY == 0) {
        float ox = static_cast<float>(static_cast<std::int64_t>((tick * 73856093ull) % 24) - 12);
        float oz = static_cast<float>(static_cast<std::int64_t>((tick * 83492791ull) % 24) - 12);
        for (const BlockPos& b : bells) {
            float bx = b.x + 0.5f, by = b.y + 1.0f, bz = b.z + 0.5f;
            bool near = false;
            entities.each<const Position, const MobKind>([&](Entity, const Position& p, const MobKind& k) {
                near = near || (k.kind == MobType::Peddler && distance(p, bx, by, bz) < 32.0f);
            });
            if (!near) spawn_mob(entities, MobType::Peddler, {bx + ox, by, bz + oz});
        }
    }
    return settled;
}

// Handles each hideout in a fixed order: note an emptied chest, restock after a long wait, drop
// the timer if the band lives, then respawn the missing members.
std::uint32_t tick_hideout_spawning(World& world, EntityStore& entities, std::uint64_t tick) {
    std::uint32_t spawned = 0;
    std::vector<GridCell> keys;
    for (const auto& [cell, h] : world.hideouts) keys.push_back(cell);
    for (const GridCell& key : keys) {
        auto it = world.hideouts.find(key);
        if (it == world.hideouts.end()) continue;
        // A working copy: changes reach the world only where it is assigned back through `it`.
        HideoutData r = it->second;
        const BlockPos p{r.centre.x, r.centre.y + 1, r.centre.z};
        // Gives 0 for a stored tick that lies ahead of the current one, where plain unsigned
        // subtraction would wrap to a huge wait.
        auto since = [&](std::uint64_t t) { return tick >= t ? tick - t : 0; };

        if (r.alive == 0 && !r.emptied_at && chest_empty(world, p)) r.emptied_at = tick;
        // The timer needs 48000 ticks with no living member seen, since a living band clears it
        // further down.
        if (r.emptied_at && since(*r.emptied_at) >= 48000) {
            restock(world, r, p);
            const BlockPos* nearest = nullptr;
            GridCell nearest_cell;
            float best = 0;
            for (const auto& [cell, a] : world.village_anchors) {
                float dx = static_cast<float>(r.centre.x - a.x), dz = static_cast<float>(r.centre.z - a.z);
                float d = std::sqrt(dx * dx + dz * dz);
                if (d <= 256.0f && (!nearest || d < best)) nearest = &a, nearest_cell = cell, best = d;
            }
            if (nearest) {
                // The lookup creates an empty treasury if the village has none. A treasury of 30
                // loses 30 and ends at 0, one of 80 keeps 30.
                std::uint64_t& treasury = world.village_treasuries[nearest_cell];
                std::uint64_t taken = std::min(treasury, HIDEOUT_BLEED_SATS);
                if (treasury != 0)
                    hideout_log()->debug("hideout at [{}, {}, {}] bled {} sats from a neighbouring village", r.centre.x,
                                         r.centre.y, r.centre.z, taken);
                treasury -= taken;
            }
            r.emptied_at.reset();
            // The tick is at least 48000 here, so a last spawn of 0 meets the 24000 wait below and
            // the band can return in this same pass.
            r.last_spawn_tick = 0;
            it->second = r;
        }
        if (r.alive != 0 && r.emptied_at) {
            r.emptied_at.reset();
            it->second = r;
        }
        if (r.alive < r.max_brigands && since(r.last_spawn_tick) >= 24000) {
            if (!chunk_loaded(world, r.centre)) continue;
            // Fixed before the loop, because `alive` rises with every spawn.
            std::uint32_t n = r.max_brigands - r.alive;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t a = r.alive;
                // The first member of an empty hideout is the Marauder and the last may be a
                // Berserker. A band of 4 with a berserker comes as Marauder, Brigand, Brigand,
                // Berserker.
                MobType kind = a == 0 ? MobType::Marauder
                               : (r.has_berserker && a + 1 == r.max_brigands) ? MobType::Berserker
                                                                              : MobType::Brigand;
                Entity e = spawn_mob(entities, kind,
                                     {static_cast<float>(r.centre.x) + 0.5f + 0.5f * static_cast<float>(i),
                                      static_cast<float>(r.centre.y) + 2.0f, static_cast<float>(r.centre.z) + 0.5f});
                // The tier is the distance from Brigand in the enum, so the order of the mob types
                // matters here.
                entities.insert(e, BrigandTier{static_cast<std::uint8_t>(static_cast<int>(kind) - static_cast<int>(MobType::Brigand))});
                // The death count finds the hideout by this centre.
                entities.insert(e, HomeHideout{r.centre});
                ++r.alive;
                ++spawned;
            }
            r.last_spawn_tick = tick;
            it->second = r;
            continue;
        }
        if (r.emptied_at != it->second.emptied_at) it->second = r;
    }
    return spawned;
}

// Homes are gathered first, once per body, so two dead from one hideout lower its count by two.
// The count stops at zero.
void count_brigand_deaths(World& world, EntityStore& entities) {
    std::vector<BlockPos> homes;
    entities.each<const Health, const MobKind, const HomeHideout>(
        [&](Entity, const Health& h, const MobKind& k, const HomeHideout& home) {
            if (h.current <= 0 && (k.kind == MobType::Brigand || k.kind == MobType::Marauder || k.kind == MobType::Berserker))
                homes.push_back(home.centre);
        });
    for (const BlockPos& home : homes)
        for (auto& [cell, h] : world.hideouts)
            if (h.centre == home && h.alive > 0) --h.alive;
}

void run_initial_villagers(SimState& sim) {
    // The guard is created before the tick check and lasts until the function returns, so it spans
    // all changes the step makes.
    NaturalChanges natural(sim.world);
    if (sim.clock.tick_count % VILLAGE_LIFE_EVERY == 0) spawn_initial_villagers(sim.world, sim.biomes, sim.entities);
}

void run_knights_and_wanderers(SimState& sim) {
    NaturalChanges natural(sim.world);
    if (sim.clock.tick_count % VILLAGE_LIFE_EVERY != 0) return;
    tick_knight_spawn(sim.world, sim.biomes, sim.entities);
    tick_wanderer_migration(sim.world, sim.entities, sim.clock.tick_count);
}

void run_hideouts(SimState& sim) {
    NaturalChanges natural(sim.world);
    if (sim.clock.tick_count % VILLAGE_LIFE_EVERY == 0) tick_hideout_spawning(sim.world, sim.entities, sim.clock.tick_count);
}

}  // namespace morvatel::village_life
