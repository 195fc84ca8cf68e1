#include "worldgen/falling_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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
    double f = std::floor(static_cast<double>(v));
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

bool open_below(std::uint16_t id) { return id == block::AIR || id == block::WATER; }

}  // namespace

std::vector<BlockChange> tick_falling_blocks(World& world, const BlockRegistry& registry, WaterSystem& water,
                                             std::span<const std::array<float, 3>> players, std::int32_t top_layer) {
    std::vector<BlockChange> changes;
    if (players.empty()) return changes;
    // The world is six chunk layers high.
    top_layer = std::clamp(top_layer, 0, WORLD_HEIGHT / 16 - 1);
    const std::int32_t top_y = 16 * (top_layer + 1) - 1;
    const std::int32_t layers = top_layer + 1;

    // A player's scan covers whole columns, so a column seen once is every
    // cell of it seen once.
    std::unordered_set<ColumnKey, ColumnKeyHash> visited;
    std::vector<BlockPos> candidates;
    for (const auto& p : players) {
        if (std::isinf(p[0]) || std::isinf(p[2])) continue;
        const std::int64_t cx = saturating_floor(p[0]), cz = saturating_floor(p[2]);
        for (std::int64_t x64 = cx - RADIUS; x64 <= cx + RADIUS; ++x64) {
            if (x64 < std::numeric_limits<std::int32_t>::min() || x64 > std::numeric_limits<std::int32_t>::max()) continue;
            const auto x = static_cast<std::int32_t>(x64);
            for (std::int64_t z64 = cz - RADIUS; z64 <= cz + RADIUS; ++z64) {
                if (z64 < std::numeric_limits<std::int32_t>::min() || z64 > std::numeric_limits<std::int32_t>::max())
                    continue;
                const auto z = static_cast<std::int32_t>(z64);
                if (!visited.insert(ColumnKey{x, z}).second) continue;
                // The column's chunks once; absent ones read as air.
                const Chunk* column[16] = {};
                bool any = false;
                for (std::int32_t cy = 0; cy < layers; ++cy) {
                    column[cy] = world.get_chunk(ChunkKey{x >> 4, cy, z >> 4});
                    any = any || column[cy];
                }
                if (!any) continue;
                auto block_at = [&](std::int32_t y) -> std::uint16_t {
                    const Chunk* c = column[y >> 4];
                    return c ? c->blocks[cell_index(x, y, z)] : block::AIR;
                };
                std::uint16_t below = block_at(0);
                for (std::int32_t y = 1; y <= top_y; ++y) {
                    std::uint16_t here = block_at(y);
                    if (open_below(below) && registry.falls(here)) candidates.push_back({x, y, z});
                    below = here;
                }
            }
        }
    }

    for (BlockPos c : candidates) {
        std::uint16_t id = world.get_block(c.x, c.y, c.z);
        std::uint16_t below = world.get_block(c.x, c.y - 1, c.z);
        if (!registry.falls(id) || !open_below(below)) continue;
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
