#include "worldgen/falling_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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
    const std::int32_t layers = top_layer + 1;
    std::vector<std::uint16_t> falling_ids;
    for (std::size_t id = 0; id < registry.size(); ++id)
        if (registry.falls(static_cast<std::uint16_t>(id))) falling_ids.push_back(static_cast<std::uint16_t>(id));

    // The squares already scanned: a column inside one was seen, every cell
    // of it, since a player's scan covers whole columns.
    struct Square {
        std::int64_t x0, x1, z0, z1;
        bool holds(std::int64_t x, std::int64_t z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
    };
    std::vector<Square> scanned;
    std::vector<BlockPos> candidates;
    for (const auto& p : players) {
        if (std::isinf(p[0]) || std::isinf(p[2])) continue;
        const std::int64_t px = saturating_floor(p[0]), pz = saturating_floor(p[2]);
        const Square area{std::max<std::int64_t>(px - RADIUS, std::numeric_limits<std::int32_t>::min()),
                          std::min<std::int64_t>(px + RADIUS, std::numeric_limits<std::int32_t>::max()),
                          std::max<std::int64_t>(pz - RADIUS, std::numeric_limits<std::int32_t>::min()),
                          std::min<std::int64_t>(pz + RADIUS, std::numeric_limits<std::int32_t>::max())};
        // The chunks under the square once, with whether any cell of them
        // can fall at all; most chunks hold no sand or gravel.
        const std::int64_t kx0 = area.x0 >> 4, kz0 = area.z0 >> 4;
        const std::int64_t kxs = (area.x1 >> 4) - kx0 + 1, kzs = (area.z1 >> 4) - kz0 + 1;
        std::vector<const Chunk*> chunks(static_cast<std::size_t>(kxs * kzs * layers), nullptr);
        std::vector<bool> may_fall(chunks.size(), false);
        auto slot = [&](std::int64_t kx, std::int64_t kz, std::int32_t ky) {
            return static_cast<std::size_t>(((kx - kx0) * kzs + (kz - kz0)) * layers + ky);
        };
        for (std::int64_t kx = kx0; kx < kx0 + kxs; ++kx)
            for (std::int64_t kz = kz0; kz < kz0 + kzs; ++kz)
                for (std::int32_t ky = 0; ky < layers; ++ky) {
                    const Chunk* c = world.get_chunk(
                        ChunkKey{static_cast<std::int32_t>(kx), ky, static_cast<std::int32_t>(kz)});
                    chunks[slot(kx, kz, ky)] = c;
                    if (!c) continue;
                    bool any = false;
                    for (std::uint16_t f : falling_ids)
                        for (std::uint16_t id : c->blocks) any |= id == f;
                    may_fall[slot(kx, kz, ky)] = any;
                }
        for (std::int64_t x = area.x0; x <= area.x1; ++x)
            for (std::int64_t z = area.z0; z <= area.z1; ++z) {
                if (std::any_of(scanned.begin(), scanned.end(), [&](const Square& q) { return q.holds(x, z); }))
                    continue;
                const auto xi = static_cast<std::int32_t>(x), zi = static_cast<std::int32_t>(z);
                auto block_at = [&](std::int32_t y) -> std::uint16_t {
                    const Chunk* c = chunks[slot(x >> 4, z >> 4, y >> 4)];
                    return c ? c->blocks[cell_index(xi, y, zi)] : block::AIR;
                };
                for (std::int32_t ky = 0; ky < layers; ++ky) {
                    if (!may_fall[slot(x >> 4, z >> 4, ky)]) continue;
                    for (std::int32_t y = std::max(1, ky * 16); y < ky * 16 + 16; ++y)
                        if (registry.falls(block_at(y)) && open_below(block_at(y - 1))) candidates.push_back({xi, y, zi});
                }
            }
        scanned.push_back(area);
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
