/*
 * Moves loose blocks near players down by one cell per call. It turns each player into a square of
 * cells, lists the chunk columns those squares touch, gathers candidates from each chunk's cached
 * fall_cells, sorts them and only then writes to the world. Candidates carry positions, not chunk
 * pointers, and each is tested again just before it moves. The cache is only as good as
 * falls_stale, which has to be raised when a chunk's blocks change.
 */
#include "worldgen/falling_blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_set>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/water.hpp"

namespace morvatel::falling_blocks {

namespace {

constexpr std::int32_t RADIUS = 16;

// floor, saturating, NaN as 0.
std::int32_t saturating_floor(float v) {
    if (std::isnan(v)) return 0;
    // Widened to double because the largest int32 has no exact float. The limits are tested before
    // the cast, which is undefined for values out of range. Floor makes -0.5 into -1, where a
    // plain cast would give 0.
    double f = std::floor(static_cast<double>(v));
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

bool open_below(std::uint16_t id) { return id == block::AIR || id == block::WATER; }

// Rebuilds the chunk's list of cells that may fall when falls_stale is set, and otherwise returns
// the kept one. An index holds x in bits 0 to 3, z in bits 4 to 7 and y above them, so i - 256 is
// the cell underneath. Falling blocks of the bottom layer are listed whatever lies below, since
// that cell belongs to another chunk; the caller tests it each step.
const std::vector<std::uint16_t>& fall_cells(const Chunk& c, const BlockRegistry& registry) {
    if (c.falls_stale) {
        c.fall_cells.clear();
        for (std::uint16_t i = 0; i < CHUNK_CELLS; ++i)
            if (registry.falls(c.blocks[i]) && (i < 256 || open_below(c.blocks[i - 256]))) c.fall_cells.push_back(i);
        c.falls_stale = false;
    }
    return c.fall_cells;
}

}  // namespace

std::vector<BlockChange> tick_falling_blocks(World& world, const BlockRegistry& registry, WaterSystem& water,
                                             std::span<const std::array<float, 3>> players, std::int32_t top_layer) {
    std::vector<BlockChange> changes;
    if (players.empty()) return changes;
    // The world is six chunk layers high.
    top_layer = std::clamp(top_layer, 0, WORLD_HEIGHT / 16 - 1);
    const std::int32_t layers = top_layer + 1;

    struct Square {
        std::int64_t x0, x1, z0, z1;
        bool holds(std::int64_t x, std::int64_t z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
    };
    std::vector<Square> squares;
    std::vector<ColumnKey> columns;
    std::unordered_set<ColumnKey, ColumnKeyHash> listed;
    for (const auto& p : players) {
        // An infinite position is skipped, while NaN goes on and counts as 0.
        if (std::isinf(p[0]) || std::isinf(p[2])) continue;
        const std::int64_t px = saturating_floor(p[0]), pz = saturating_floor(p[2]);
        // The sums are 64-bit and then held to the int32 range, so a player at its edge gets a
        // narrower square instead of an overflow.
        const Square sq{std::max<std::int64_t>(px - RADIUS, std::numeric_limits<std::int32_t>::min()),
                        std::min<std::int64_t>(px + RADIUS, std::numeric_limits<std::int32_t>::max()),
                        std::max<std::int64_t>(pz - RADIUS, std::numeric_limits<std::int32_t>::min()),
                        std::min<std::int64_t>(pz + RADIUS, std::numeric_limits<std::int32_t>::max())};
        squares.push_back(sq);
        // The shift rounds down for negatives too: a player at x 5 covers -11 to 21 and so chunk
        // columns -1 to 1.
        for (std::int64_t cx = sq.x0 >> 4; cx <= (sq.x1 >> 4); ++cx)
            for (std::int64_t cz = sq.z0 >> 4; cz <= (sq.z1 >> 4); ++cz) {
                const ColumnKey at{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)};
                // A column shared by several players is listed once, so its cells do not become
                // candidates twice.
                if (listed.insert(at).second) columns.push_back(at);
            }
    }

    // Each cell is the first square's to hold it; within a square, by x, then
    // z, bottom first, so a stack comes down together.
    struct Candidate {
        std::size_t square;
        std::int64_t x, z, y;
    };
    std::vector<Candidate> candidates;
    for (ColumnKey at : columns) {
        std::array<const Chunk*, WORLD_HEIGHT / 16> chunks{};
        for (std::int32_t ky = 0; ky < layers; ++ky) chunks[ky] = world.get_chunk({at.x, ky, at.z});
        for (std::int32_t ky = 0; ky < layers; ++ky) {
            if (!chunks[ky]) continue;
            const Chunk& c = *chunks[ky];
            for (std::uint16_t i : fall_cells(c, registry)) {
                const std::int64_t y = std::int64_t{ky} * 16 + (i >> 8);
                // Nothing lies under y 0. This test also keeps chunks[ky - 1] in range, because
                // the bottom cells of level 0 stop here.
                if (y < 1) continue;
                if (i < 256) {
                    const Chunk* under = chunks[ky - 1];
                    // Looks at the top layer of the chunk underneath, at the same x and z: index
                    // 37 reads 37 + 3840 = 3877. A missing chunk counts as air.
                    if (!open_below(under ? under->blocks[i + 15 * 256] : block::AIR)) continue;
                }
                const std::int64_t x = std::int64_t{at.x} * 16 + (i & 15), z = std::int64_t{at.z} * 16 + ((i >> 4) & 15);
                for (std::size_t s = 0; s < squares.size(); ++s)
                    if (squares[s].holds(x, z)) {
                        candidates.push_back({s, x, z, y});
                        break;
                    }
            }
        }
    }
    // No two candidates share a cell, so the order is total and the result does not depend on the
    // order in which columns were scanned.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.square, a.x, a.z, a.y) < std::tie(b.square, b.x, b.z, b.y);
    });

    for (const Candidate& k : candidates) {
        const BlockPos c{static_cast<std::int32_t>(k.x), static_cast<std::int32_t>(k.y), static_cast<std::int32_t>(k.z)};
        std::uint16_t id = world.get_block(c.x, c.y, c.z);
        std::uint16_t below = world.get_block(c.x, c.y - 1, c.z);
        // Earlier moves in this loop have already written to the world, so both cells are read and
        // tested afresh.
        if (!registry.falls(id) || !open_below(below)) continue;
        // The placed mark and the water are noted before the cells are overwritten; the mark then
        // travels with the block and is cleared where it left.
        const bool placed = world.is_placed(c.x, c.y, c.z);
        const bool into_water = below == block::WATER;
        world.set_block(c.x, c.y, c.z, block::AIR);
        world.set_block(c.x, c.y - 1, c.z, id);
        world.set_placed(c.x, c.y, c.z, false);
        world.set_placed(c.x, c.y - 1, c.z, placed);
        (void)world.remove_face_attachments_at(c);
        (void)world.remove_face_attachments_at({c.x, c.y - 1, c.z});
        changes.push_back({c.x, c.y, c.z, block::AIR, 0});
        changes.push_back({c.x, c.y - 1, c.z, id, 0});
        if (into_water) water.remove_source({c.x, c.y - 1, c.z});
    }
    return changes;
}

}  // namespace morvatel::falling_blocks
