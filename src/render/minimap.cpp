/*
 * Samples the topmost blocks of the world into tiles and paints an image from them. Updating reads
 * the world and fills the cache, while compositing reads the cache alone, so terrain not yet
 * sampled leaves clear pixels. Tiles hold block ids and heights rather than colours; colour and
 * relief shading are worked out per pixel when the image is made.
 */
#include "render/minimap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel::minimap {

// Ring d holds the columns whose larger offset is exactly d: 1 at the centre, then 8, then 16.
// MinimapCache::update repeats these loops, so a change of order belongs in both.
std::vector<ColumnKey> ring_order(std::int32_t cx, std::int32_t cz, std::int32_t radius) {
    std::vector<ColumnKey> out;
    if (radius < 0) return out;
    for (std::int32_t d = 0; d <= radius; ++d)
        for (std::int32_t dx = -d; dx <= d; ++dx)
            for (std::int32_t dz = -d; dz <= d; ++dz)
                if (std::max(std::abs(dx), std::abs(dz)) == d) out.push_back({cx + dx, cz + dz});
    return out;
}

MapTile sample_column(const World& world, std::int32_t cx, std::int32_t cz) {
    MapTile tile;
    std::size_t left = 256;
    // Top chunk first: a cell keeps the first block met on the way down.
    for (std::int32_t cy = 5; cy >= 0 && left > 0; --cy) {
        const Chunk* chunk = world.get_chunk({cx, cy, cz});
        if (!chunk) continue;
        for (std::size_t i = 0; i < 256; ++i) {
            Cell& cell = tile.cells[i];
            if (cell.filled) continue;
            for (std::int32_t ly = 15; ly >= 0; --ly) {
                std::uint16_t id = chunk->blocks[static_cast<std::size_t>(ly) * 256 + i];
                if (id == 0) continue;
                // Chunk 4, layer 3 gives height 67. Counting down `left` lets the descent stop
                // once all 256 cells are filled.
                cell = {1, id, static_cast<std::int16_t>(cy * 16 + ly)};
                --left;
                break;
            }
        }
    }
    return tile;
}

void MinimapCache::update(const World& world, std::int32_t cx, std::int32_t cz, std::int32_t radius,
                          std::int32_t inner, std::size_t budget) {
    if (radius < 0) return;
    std::size_t fresh = 0;
    for (std::int32_t d = 0; d <= radius; ++d) {
        for (std::int32_t dx = -d; dx <= d; ++dx) {
            for (std::int32_t dz = -d; dz <= d; ++dz) {
                if (std::max(std::abs(dx), std::abs(dz)) != d) continue;
                ColumnKey key{cx + dx, cz + dz};
                bool cached = tiles.contains(key);
                // Outer columns are sampled once; near ones follow every edit.
                if (d > inner && cached) continue;
                if (!cached) {
                    // Skips rather than ends the loop, because cached columns within `inner` may
                    // still follow and need their new sample. Missing near columns use up the
                    // budget too.
                    if (fresh >= budget) continue;
                    ++fresh;
                }
                MapTile tile = sample_column(world, key.x, key.z);
                // An empty sample is not written, so a tile cached earlier stays as it was.
                if (std::any_of(tile.cells.begin(), tile.cells.end(), [](const Cell& c) { return c.filled != 0; }))
                    tiles[key] = tile;
            }
        }
    }
}

namespace {

std::int32_t floor_to_i32(double v) {
    // NaN would pass through the clamp, and casting it or an out-of-range double to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

std::uint8_t channel(float c, float shade) {
    // The clamp matters for the 1.12 shade, which can lift a bright colour above 1.
    return static_cast<std::uint8_t>(std::lround(std::clamp(c * shade, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

std::vector<std::uint8_t> composite_rgba(std::uint32_t n, const MinimapCache& cache, const BlockRegistry& blocks,
                                         float centre_x, float centre_z, float zoom) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4, 0);
    const double half = static_cast<double>(n) / 2.0;
    // Neighbouring pixels mostly share a tile: remember the last one found.
    ColumnKey last_key{0, 0};
    const MapTile* last = nullptr;
    bool have_last = false;
    auto tile_at = [&](std::int32_t x, std::int32_t z) -> const MapTile* {
        // The shift rounds down for negative positions, matching the & 15 below: x = -1 is column
        // -1, cell 15. Misses are remembered too, and have_last is needed because {0, 0} is a real
        // column.
        ColumnKey key{x >> 4, z >> 4};
        if (have_last && key == last_key) return last;
        auto it = cache.tiles.find(key);
        last_key = key;
        last = it == cache.tiles.end() ? nullptr : &it->second;
        have_last = true;
        return last;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        // Samples pixel middles: n = 4 gives offsets -1.5, -0.5, 0.5 and 1.5 before zoom, even
        // around the centre.
        std::int32_t z = floor_to_i32((static_cast<double>(i) - half + 0.5) * zoom + centre_z);
        for (std::uint32_t j = 0; j < n; ++j) {
            std::int32_t x = floor_to_i32((static_cast<double>(j) - half + 0.5) * zoom + centre_x);
            const MapTile* t = tile_at(x, z);
            if (!t) continue;
            const Cell& cell = t->cells[static_cast<std::size_t>((z & 15) * 16 + (x & 15))];
            if (!cell.filled) continue;
            std::int16_t top = cell.top_y;
            float shade = 1.0f;
            if (const MapTile* nt = tile_at(x, z - 1)) {
                const Cell& north = nt->cells[static_cast<std::size_t>(((z - 1) & 15) * 16 + (x & 15))];
                // Ground lower than its northern neighbour is darkened and higher ground
                // brightened; an unknown neighbour leaves the colour unchanged.
                if (north.filled) shade = top < north.top_y ? 0.84f : top > north.top_y ? 1.12f : 1.0f;
            }
            const auto& c = blocks.get(cell.block_id).color;
            std::size_t at = (static_cast<std::size_t>(n) * i + j) * 4;
            out[at] = channel(c[0], shade);
            out[at + 1] = channel(c[1], shade);
            out[at + 2] = channel(c[2], shade);
            out[at + 3] = 255;
        }
    }
    return out;
}

}  // namespace morvatel::minimap
