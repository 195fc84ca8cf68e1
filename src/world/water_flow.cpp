/*
 * Turns the stored flow distances around a water cell into a unit current. Each sideways water
 * neighbour counts by its difference in distance, a drop beside or below adds a fixed weight, and
 * the integer sum is normalised at the end.
 */
#include "world/water_flow.hpp"

#include <cmath>

#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

bool is_water(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    return world.get_block(x, y, z) == block::WATER;
}

// Flowing water keeps its distance from the source times 32 in its meta byte.
int distance_at(const World& world, BlockPos p) { return world.meta_at(p) / 32; }

constexpr std::array<std::array<std::int32_t, 2>, 4> SIDEWAYS = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

}  // namespace

std::optional<std::array<float, 3>> flow_vector(const World& world, BlockPos pos) {
    if (!is_water(world, pos.x, pos.y, pos.z)) return std::nullopt;
    int d0 = distance_at(world, pos);
    int fx = 0, fz = 0;
    for (const auto& [dx, dz] : SIDEWAYS) {
        BlockPos n{pos.x + dx, pos.y, pos.z + dz};
        int weight = 0;
        // With d0 = 1, a neighbour at distance 0 on the -x side weighs -1 and one at distance 2 on
        // the +x side weighs 1; both add +1 to fx, giving 2.
        if (is_water(world, n.x, n.y, n.z)) weight = distance_at(world, n) - d0;
        else if (world.get_block(n.x, n.y, n.z) == block::AIR && is_water(world, n.x, n.y - 1, n.z)) weight = 2;
        fx += dx * weight;
        fz += dz * weight;
    }
    int fy = world.get_block(pos.x, pos.y - 1, pos.z) == block::AIR ? -2 : 0;
    float x = static_cast<float>(fx), y = static_cast<float>(fy), z = static_cast<float>(fz);
    float len = std::sqrt(x * x + y * y + z * z);
    // Opposing weights can cancel to zero, and dividing by that length would give NaN.
    if (len < 0.0001f) return std::nullopt;
    return std::array<float, 3>{x / len, y / len, z / len};
}

}  // namespace morvatel
