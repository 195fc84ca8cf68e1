#include "worldgen/falling_blocks.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <unordered_map>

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

    // The columns already scanned, as a bit per column of each chunk column:
    // a column in one was seen, every cell of it, since a player's scan covers
    // whole columns. Players standing together share most of their squares.
    std::unordered_map<ColumnKey, std::bitset<256>, ColumnKeyHash> scanned;
    // Whether any cell of a chunk can fall at all; most chunks hold no sand or gravel.
    std::unordered_map<ChunkKey, bool, ChunkKeyHash> may_fall;
    auto chunk_may_fall = [&](const Chunk& c, ChunkKey key) {
        auto [it, fresh] = may_fall.try_emplace(key, false);
        if (fresh) {
            bool any = false;
            for (std::uint16_t f : falling_ids)
                for (std::uint16_t id : c.blocks) any |= id == f;
            it->second = any;
        }
        return it->second;
    };
    std::vector<BlockPos> candidates;
    for (const auto& p : players) {
        if (std::isinf(p[0]) || std::isinf(p[2])) continue;
        const std::int64_t px = saturating_floor(p[0]), pz = saturating_floor(p[2]);
        const std::int64_t x0 = std::max<std::int64_t>(px - RADIUS, std::numeric_limits<std::int32_t>::min());
        const std::int64_t x1 = std::min<std::int64_t>(px + RADIUS, std::numeric_limits<std::int32_t>::max());
        const std::int64_t z0 = std::max<std::int64_t>(pz - RADIUS, std::numeric_limits<std::int32_t>::min());
        const std::int64_t z1 = std::min<std::int64_t>(pz + RADIUS, std::numeric_limits<std::int32_t>::max());
        // The square spans at most 3 x 3 chunk columns: their chunks, and
        // whether each can fall, are looked up once per player, not per cell.
        struct Around {
            std::bitset<256>* seen = nullptr;
            std::array<const Chunk*, WORLD_HEIGHT / 16> chunks{};
            std::array<bool, WORLD_HEIGHT / 16> may{};
        };
        const std::int64_t cx0 = x0 >> 4, cz0 = z0 >> 4;
        std::array<Around, 9> around;
        for (std::int64_t cx = cx0; cx <= (x1 >> 4); ++cx)
            for (std::int64_t cz = cz0; cz <= (z1 >> 4); ++cz) {
                const ColumnKey at{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)};
                Around& a = around[static_cast<std::size_t>((cx - cx0) * 3 + (cz - cz0))];
                a.seen = &scanned[at];
                for (std::int32_t ky = 0; ky < layers; ++ky) {
                    a.chunks[ky] = world.get_chunk({at.x, ky, at.z});
                    a.may[ky] = a.chunks[ky] && chunk_may_fall(*a.chunks[ky], {at.x, ky, at.z});
                }
            }
        for (std::int64_t x = x0; x <= x1; ++x) {
            const auto xi = static_cast<std::int32_t>(x);
            for (std::int64_t z = z0; z <= z1; ++z) {
                const auto zi = static_cast<std::int32_t>(z);
                const Around& a = around[static_cast<std::size_t>(((x >> 4) - cx0) * 3 + ((z >> 4) - cz0))];
                const std::size_t bit = static_cast<std::size_t>((zi & 15) * 16 + (xi & 15));
                if (a.seen->test(bit)) continue;
                a.seen->set(bit);
                auto block_at = [&](std::int32_t y) -> std::uint16_t {
                    const Chunk* c = a.chunks[y >> 4];
                    return c ? c->blocks[cell_index(xi, y, zi)] : block::AIR;
                };
                for (std::int32_t ky = 0; ky < layers; ++ky) {
                    if (!a.may[ky]) continue;
                    for (std::int32_t y = std::max(1, ky * 16); y < ky * 16 + 16; ++y)
                        if (registry.falls(block_at(y)) && open_below(block_at(y - 1))) candidates.push_back({xi, y, zi});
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
