/*
 * Carves ravines into one chunk column at a time. A column redraws the ravines of its own and the
 * eight neighbouring region cells from hashes, drops those whose reach misses it, and tests its
 * cells against a rotated, tapered cross-section. Nothing about a ravine is kept between calls, so
 * columns agree on it only because the same draws give the same numbers.
 */
#include "worldgen/ravines.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/hash.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel::ravine_gen {

namespace {

float unit_draw(std::uint64_t key, std::uint64_t n) {
    return static_cast<float>(cell_hash(key, n)) * 0x1p-32f;
}

}  // namespace

std::int32_t cell_of(std::int32_t chunk) {
    std::int32_t q = chunk / CELL_CHUNKS;
    // Division truncates towards zero, so a negative remainder needs one less: chunk -1 divides to
    // 0 and becomes -1, while -40 divides evenly and stays -1.
    return (chunk % CELL_CHUNKS < 0) ? q - 1 : q;
}

std::optional<Ravine> ravine_of_cell(std::int32_t gx, std::int32_t gz, const BiomeGenerator& gen, std::uint32_t seed) {
    const std::uint64_t key = cell_key(gx, gz, seed);
    // Keeps 45 of the 100 residues. Each property has its own draw number; changing one reshapes
    // ravines and leaves seams against columns already carved.
    if (cell_hash(key, 1) % 100 > 44) return std::nullopt;
    Ravine r;
    // The centre stays at least 160 blocks from the cell's edges, beyond the longest reach of 61
    // (56 along plus 5 across).
    r.sx = static_cast<std::int32_t>(std::int64_t{gx} * 640 + 160 + cell_hash(key, 2) % 320);
    r.sz = static_cast<std::int32_t>(std::int64_t{gz} * 640 + 160 + cell_hash(key, 3) % 320);
    r.h0 = gen.terrain_height(r.sx, r.sz);
    if (r.h0 < 64) return std::nullopt;
    r.angle = unit_draw(key, 4) * std::numbers::pi_v<float>;
    r.half_width = unit_draw(key, 6) * 2.0f + 3.0f;
    r.depth = static_cast<std::int32_t>(cell_hash(key, 7) % 22);
    std::int64_t floor_top = std::int64_t{r.h0} - r.depth;
    r.lava = floor_top >= 0 && floor_top <= 46 && cell_hash(key, 8) % 2 == 0;
    r.half_length = unit_draw(key, 5) * 28.0f + 28.0f;
    // With h0 70 and depth 10 the floor is 70 - 10 - 30 = 30 and the span 40, the climb from floor
    // to h0. The lowest possible floor is 64 - 21 - 30 = 13.
    r.bottom = static_cast<std::int32_t>(floor_top - 30);
    r.span = std::max<std::int32_t>(30 + r.depth, 2);
    r.reach = static_cast<std::int32_t>(std::ceil(r.half_length + r.half_width));
    return r;
}

void place_ravines_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                              std::uint32_t seed) {
    const std::int32_t bx0 = cx * 16, bz0 = cz * 16;
    const std::int32_t gx0 = cell_of(cx), gz0 = cell_of(cz);
    std::optional<worldgen::ColumnSurface> surface;
    for (std::int32_t gz = gz0 - 1; gz <= gz0 + 1; ++gz) {
        for (std::int32_t gx = gx0 - 1; gx <= gx0 + 1; ++gx) {
            auto found = ravine_of_cell(gx, gz, gen, seed);
            if (!found) continue;
            const Ravine& rv = *found;
            const std::int64_t reach = std::int64_t{rv.reach} + 1;
            if (rv.sx + reach < bx0 || rv.sx - reach > bx0 + 15 || rv.sz + reach < bz0 || rv.sz - reach > bz0 + 15)
                continue;
            if (!surface) surface = worldgen::column_surface(gen, cx, cz);
            const float s = std::sin(rv.angle), c = std::cos(rv.angle);
            const float fsx = static_cast<float>(rv.sx), fsz = static_cast<float>(rv.sz);
            const float L = rv.half_length, w = rv.half_width;
            for (std::int32_t z = bz0; z <= bz0 + 15; ++z) {
                for (std::int32_t x = bx0; x <= bx0 + 15; ++x) {
                    const float fx = (static_cast<float>(x) + 0.5f) - fsx;
                    const float fz = (static_cast<float>(z) + 0.5f) - fsz;
                    const float along = c * fx + s * fz;
                    if (std::fabs(along) > L) continue;
                    const float across = std::fabs(c * fz - s * fx);
                    // This also caps the width: the wobble can swell a half width of 5 to 6.1,
                    // which is cut at 6.
                    if (across > w + 1.0f) continue;
                    const std::int32_t ground = surface->height[static_cast<std::size_t>((z - bz0) * 16 + (x - bx0))];
                    // Ground higher than h0 keeps its rock above that row as a roof.
                    const std::int32_t top = std::min(rv.h0, ground);
                    if (rv.bottom > top) continue;
                    const float ratio = along / L;
                    const float taper = std::max(0.0f, 1.0f - ratio * ratio);
                    const float wobble = std::sin(along * 0.17f) * 0.22f + 1.0f;
                    const float half = taper * w;
                    const std::int32_t last = std::min(top, WORLD_HEIGHT - 1);
                    for (std::int32_t y = rv.bottom; y <= last; ++y) {
                        float t = static_cast<float>(y - rv.bottom) / static_cast<float>(rv.span);
                        t = std::clamp(t, 0.0f, 1.0f);
                        // The half width grows from 35% at the floor to full at h0: a quarter of
                        // the way up it is sqrt(0.25) * 0.65 + 0.35 = 0.675.
                        if ((std::sqrt(t) * 0.65f + 0.35f) * half * wobble < across) continue;
                        const bool lava = rv.lava && y <= rv.bottom + 1;
                        worldgen::put_generated(world, x, y, z, lava ? block::LAVA : block::AIR);
                    }
                }
            }
        }
    }
}

}  // namespace morvatel::ravine_gen
