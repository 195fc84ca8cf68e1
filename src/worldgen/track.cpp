/*
 * Answers questions about rail shape by probing the cells around one position in the fixed order
 * of SIDES. Nothing is cached, so the answers follow the world as it stands. The two shape
 * questions need exactly one match, while the depot search takes the first.
 */
#include "worldgen/track.hpp"

namespace morvatel::rail {

namespace {
constexpr std::array<std::array<std::int32_t, 2>, 4> SIDES = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
}

std::optional<BlockPos> next_track_step(BlockPos at, std::optional<BlockPos> came_from, const World& world) {
    std::optional<BlockPos> found;
    int count = 0;
    for (const auto& d : SIDES)
        for (std::int32_t dy : {0, 1, -1}) {
            BlockPos c{at.x + d[0], at.y + dy, at.z + d[1]};
            // An empty came_from equals no cell, so at the start of a trip every neighbouring
            // track counts.
            if (world.get_block(c.x, c.y, c.z) != TRACK || c == came_from) continue;
            ++count;
            found = c;
        }
    if (count != 1) return std::nullopt;
    return found;
}

std::optional<std::array<std::int32_t, 2>> rail_ascend_dir(const World& world, BlockPos p, bool is_track) {
    auto connects = [&](std::uint16_t n) { return is_track ? n == TRACK : (n == CABLE || n == CABLE_LIT); };
    std::optional<std::array<std::int32_t, 2>> found;
    int count = 0;
    for (const auto& d : SIDES)
        if (connects(world.get_block(p.x + d[0], p.y + 1, p.z + d[1]))) {
            ++count;
            found = d;
        }
    // Two possible climbs cancel out and the piece stays flat.
    if (count != 1) return std::nullopt;
    return found;
}

std::optional<BlockPos> depot_chest_for(BlockPos at, const World& world) {
    for (const auto& d : SIDES) {
        BlockPos c{at.x + d[0], at.y, at.z + d[1]};
        if (world.chest_at(c)) return c;
    }
    return std::nullopt;
}

}  // namespace morvatel::rail
