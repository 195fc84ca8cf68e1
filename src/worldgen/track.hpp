// Rail track is one block whose shape comes from its neighbours: where a cart
// goes next, which way a track or cable climbs, and which chest is a depot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/geom.hpp"
#include "world/world.hpp"

namespace morvatel::rail {

inline constexpr std::uint16_t TRACK = 260, CABLE = 268, CABLE_LIT = 269;

// The one track cell among the 12 beside, above-beside and below-beside cells
// that is not the cell the cart came from; none at a dead end or a junction.
std::optional<BlockPos> next_track_step(BlockPos at, std::optional<BlockPos> came_from, const World& world);

// (dx, dz) toward the one connecting cell one level up; none for a flat piece.
std::optional<std::array<std::int32_t, 2>> rail_ascend_dir(const World& world, BlockPos p, bool is_track);

// The first chest at +x, -x, +z, -z of a track cell.
std::optional<BlockPos> depot_chest_for(BlockPos at, const World& world);

}  // namespace morvatel::rail
