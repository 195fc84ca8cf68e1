/*
 * Keeps the loaded columns in step with a set of centres, calling generation directly. A streaming
 * step gathers the missing or floorless columns in reach, makes up to a budget of them, then drops
 * those too far from every centre. The world's loaded set and edit marks decide whether a column
 * is generated again, and repaired_columns keeps a floorless one from being remade more than once.
 * The end-of-load repair shares that record but has no budget, and the spawn search only reads the
 * world.
 */
#include "sim/streaming.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "common/log.hpp"
#include "entities/spawning.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel::sim {

namespace {

auto stream_log() { return log::get("morvatel_engine::chunk_stream"); }

std::int64_t sq_distance(ColumnKey a, ColumnKey b) {
    std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x;
    std::int64_t dz = static_cast<std::int64_t>(a.z) - b.z;
    return dx * dx + dz * dz;
}

bool is_tree_block(std::uint16_t id) {
    switch (id) {
    case block::OAK_LOG: case block::OAK_LEAVES: case block::BIRCH_LOG: case block::BIRCH_LEAVES:
    case block::SPRUCE_LOG: case block::SPRUCE_LEAVES: case block::JUNGLE_LOG: case block::JUNGLE_LEAVES:
    case block::ACACIA_LOG: case block::ACACIA_LEAVES: case block::DARK_OAK_LOG: case block::DARK_OAK_LEAVES:
    case block::RUBBER_LOG: case block::RUBBER_LEAVES: case block::RUBBER_LOG_TAPPED: return true;
    default: return false;
    }
}

// Generates without asking the loaded set or the edit mark, as load_column does, so the callers
// choose the column and record it in repaired_columns first. Light, fluids and fires are worked
// out from the finished blocks and so come after generation. Animals are left as they are.
void regenerate_column(SimState& sim, ColumnKey c) {
    worldgen::generate_column(sim.world, c.x, c.z, sim.biomes, worldgen::loader_steps());
    sim.world.mark_column_loaded(c.x, c.z);
    lighting::run_initial_pass_for_column(sim.world, c.x, c.z, sim.registry);
    fluids::register_column(sim.water, sim.lava, c.x, c.z, sim.world);
    sim.fire.register_column_fires(c.x, c.z, sim.world, sim.clock.tick_count);
}

}  // namespace

// The floor and the arithmetic shift both round down, so negative places land in the right column:
// x = -0.5 floors to -1 and gives column -1, while x = 17.9 gives 1.
ColumnKey column_of(float x, float z) { return {floor_to_i32(x) >> 4, floor_to_i32(z) >> 4}; }

std::vector<ColumnKey> columns_around(ColumnKey c0, std::int32_t r) {
    std::vector<ColumnKey> cols;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) cols.push_back({c0.x + dx, c0.z + dz});
    // The stable sort is what keeps scan order among equals. With r = 1 the centre comes first,
    // then (-1, 0), (0, -1), (0, 1), (1, 0) at distance 1, then the four corners at 2.
    std::stable_sort(cols.begin(), cols.end(),
                     [&](ColumnKey a, ColumnKey b) { return sq_distance(a, c0) < sq_distance(b, c0); });
    return cols;
}

void load_column(SimState& sim, ColumnKey c) {
    World& w = sim.world;
    // Whether to generate follows the loaded set and the edit mark, never
    // chunk presence: a stray chunk must not stop a column from being made.
    if (!w.is_column_loaded(c.x, c.z) && !w.is_column_edited(c))
        worldgen::generate_column(w, c.x, c.z, sim.biomes, worldgen::loader_steps());
    w.mark_column_loaded(c.x, c.z);
    lighting::run_initial_pass_for_column(w, c.x, c.z, sim.registry);
    fluids::register_column(sim.water, sim.lava, c.x, c.z, w);
    sim.fire.register_column_fires(c.x, c.z, w, sim.clock.tick_count);
    // Loading a column twice (a fresh world's first columns, a save's columns
    // at start-up) must not double its group.
    despawn_mobs_in_column(sim.entities, c.x, c.z);
    scatter_mobs_in_column(sim.entities, c.x, c.z, w, sim.biomes);
}

// An edited column loses only its loaded mark and its animals; its chunks stay, and the edit mark
// later stops load_column from generating over them.
void drop_column(SimState& sim, ColumnKey c) {
    World& w = sim.world;
    w.loaded_columns.erase(c);
    despawn_mobs_in_column(sim.entities, c.x, c.z);
    if (w.is_column_edited(c)) return;
    for (std::int32_t y = 0; y < 6; ++y) w.chunks.erase({c.x, y, c.z});
    // Meta bytes are keyed by block, not by chunk, so they need their own sweep; left behind, they
    // would cling to the blocks generated here later.
    std::erase_if(w.meta_bytes, [&](const auto& kv) { return (kv.first.x >> 4) == c.x && (kv.first.z >> 4) == c.z; });
}

bool floor_check_on(const World& w) { return !w.is_workshop && w.world_type != "flat" && w.world_type != "gallery"; }

bool has_floor(const World& w, ColumnKey c) { return w.get_block(c.x * 16 + 8, 0, c.z * 16 + 8) == block::BEDROCK; }

StreamStep stream(SimState& sim, std::span<const ColumnKey> centres, std::int32_t r, std::size_t budget) {
    std::vector<StreamCentre> around;
    around.reserve(centres.size());
    for (ColumnKey c : centres) around.push_back({c, r});
    return stream(sim, around, budget);
}

StreamStep stream(SimState& sim, std::span<const StreamCentre> centres, std::size_t budget) {
    StreamStep out;
    // With no centre every column would count as far and be dropped, so nothing is done.
    if (centres.empty()) return out;
    World& w = sim.world;
    const ColumnKey c0 = centres[0].column;
    const bool floor_check = floor_check_on(w);
    std::vector<ColumnKey> candidates;
    std::unordered_set<ColumnKey, ColumnKeyHash> seen;
    for (const auto& [sc, r] : centres)
        for (std::int32_t dx = -r; dx <= r; ++dx)
            for (std::int32_t dz = -r; dz <= r; ++dz) {
                ColumnKey c{sc.x + dx, sc.z + dz};
                if (!seen.insert(c).second) continue;
                if (!w.is_column_loaded(c.x, c.z)) {
                    candidates.push_back(c);
                } else if (floor_check && !has_floor(w, c) && !sim.repaired_columns.contains(c)) {
                    candidates.push_back(c);
                    ++out.unfloored;
                }
            }
    if (out.unfloored > 0)
        stream_log()->warn(
            "stream_chunks self-heal: re-generating {} void column(s) (marked loaded but unfloored) near player 0",
            out.unfloored);
    // Distance is measured from the first centre alone, so when the budget runs short the columns
    // around the others tend to wait.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](ColumnKey a, ColumnKey b) { return sq_distance(a, c0) < sq_distance(b, c0); });
    for (ColumnKey c : candidates) {
        // Repairs and new columns share the budget; what is left over is found again by the next
        // call.
        if (out.loaded.size() == budget) break;
        if (w.is_column_loaded(c.x, c.z)) {
            // Marked whether or not a floor results, so a column that stays floorless is not
            // remade at each step.
            sim.repaired_columns.insert(c);
            regenerate_column(sim, c);
        } else {
            load_column(sim, c);
        }
        out.loaded.push_back(c);
    }

    // The far columns are gathered first because drop_column erases from the very set walked here.
    // The margin of 2 stops a centre pacing over a border from loading and dropping the same
    // columns: with radius 8, columns load up to 8 away and go at 11.
    for (ColumnKey c : w.loaded_columns) {
        bool near = std::any_of(centres.begin(), centres.end(), [&](const StreamCentre& sc) {
            return std::max(std::abs(static_cast<std::int64_t>(c.x) - sc.column.x),
                            std::abs(static_cast<std::int64_t>(c.z) - sc.column.z)) <= sc.radius + 2;
        });
        if (!near) out.dropped.push_back(c);
    }
    for (ColumnKey c : out.dropped) drop_column(sim, c);
    return out;
}

std::vector<ColumnKey> repair_void_columns(SimState& sim, ColumnKey c0, std::int32_t r) {
    World& w = sim.world;
    if (!floor_check_on(w)) return {};
    std::vector<ColumnKey> voids;
    std::size_t had_chunk = 0, marked = 0;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) {
            ColumnKey c{c0.x + dx, c0.z + dz};
            // Columns not in play count here too, unlike in stream, and regenerate_column brings
            // them into play.
            if (has_floor(w, c) || sim.repaired_columns.contains(c)) continue;
            voids.push_back(c);
            for (std::int32_t y = 0; y < 6; ++y)
                if (w.get_chunk({c.x, y, c.z})) {
                    ++had_chunk;
                    break;
                }
            if (w.is_column_loaded(c.x, c.z)) ++marked;
        }
    if (voids.empty()) return {};
    std::string first;
    for (std::size_t i = 0; i < voids.size() && i < 8; ++i)
        first += fmt::format("{}({}, {})", i ? ", " : "", voids[i].x, voids[i].z);
    stream_log()->warn(
        "World integrity: {} void column(s) within render distance of player 0 ({}/{} already had a chunk / were "
        "marked loaded) — repairing. First few: [{}]",
        voids.size(), had_chunk, marked, first);
    for (ColumnKey c : voids) {
        sim.repaired_columns.insert(c);
        regenerate_column(sim, c);
    }
    return voids;
}

// Each cell of a ring is scanned downward from 24 above its terrain height (taken as at least 0),
// and the first block that is not air, water or tree settles it. That block needs two air blocks
// above, so a lake bed fails on the water over it, while ground under high leaves passes. When no
// cell will do, or the world has no chunks, the answer is the start's own terrain height, at least
// 1, plus 1.
std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0) {
    // Wide enough to reach past a lake around the origin to its shore.
    constexpr std::int32_t RINGS = 24;
    if (!world.chunks.empty()) {
        for (std::int32_t d = 0; d <= RINGS; ++d) {
            for (std::int32_t dz = -d; dz <= d; ++dz) {
                for (std::int32_t dx = -d; dx <= d; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dz)) != d) continue;
                    std::int32_t x = x0 + dx, z = z0 + dz;
                    std::int32_t h = biomes.terrain_height(x, z);
                    for (std::int32_t y = std::max(h, 0) + 24; y > 1; --y) {
                        if (!world.get_chunk(chunk_key_of(x, y, z))) continue;
                        std::uint16_t b = world.get_block(x, y, z);
                        if (b == block::AIR || b == block::WATER || is_tree_block(b)) continue;
                        if (b != block::LAVA && world.get_block(x, y + 1, z) == block::AIR &&
                            world.get_block(x, y + 2, z) == block::AIR)
                            return {x, y + 1, z};
                        break;
                    }
                }
            }
        }
    }
    std::int32_t h0 = biomes.terrain_height(x0, z0);
    return {x0, std::max(h0, 1) + 1, z0};
}

}  // namespace morvatel::sim
