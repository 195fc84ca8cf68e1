// The top-down picture of the terrain: a cache of the topmost block of every
// column, per chunk column, and the RGBA image composed from it. The minimap
// and the full map share one cache.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "world/world.hpp"

namespace morvatel {
struct World;
class BlockRegistry;
}

namespace morvatel::minimap {

struct Cell {
    std::uint16_t filled = 0;
    std::uint16_t block_id = 0;
    std::int16_t top_y = 0;
};

// 16 × 16 cells, row z, column x: index z * 16 + x.
struct MapTile {
    std::array<Cell, 256> cells{};
};

struct MinimapCache {
    std::unordered_map<ColumnKey, MapTile, ColumnKeyHash> tiles;

    // Samples the world around a column, ring by ring: columns within `inner`
    // are always resampled, farther ones only while missing and only `budget`
    // of them per call. A column with nothing in it is not stored.
    void update(const World& world, std::int32_t cx, std::int32_t cz, std::int32_t radius, std::int32_t inner,
                std::size_t budget);
    // The column's ground changed wholesale (a server sent it): it is sampled
    // again as if never seen.
    void forget(ColumnKey column) { tiles.erase(column); }
    void clear() { tiles.clear(); }
};

// The columns update would look at, in the order it looks at them.
std::vector<ColumnKey> ring_order(std::int32_t cx, std::int32_t cz, std::int32_t radius);
MapTile sample_column(const World& world, std::int32_t cx, std::int32_t cz);

// An n × n RGBA image centred on (x, z) at `zoom` blocks per pixel, north up;
// unmapped columns are transparent.
std::vector<std::uint8_t> composite_rgba(std::uint32_t n, const MinimapCache& cache, const BlockRegistry& blocks,
                                         float centre_x, float centre_z, float zoom);

}  // namespace morvatel::minimap
