// The block tops around a point where a mob could spawn: the topmost block of
// each column, unless it is water or lit by a block light above.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geom.hpp"

namespace morvatel {

struct World;

namespace spawn_overlay {

// Columns within `radius` (a square) of the centre, dx then dz ascending; the
// centre's y is not used. A negative radius gives nothing.
std::vector<BlockPos> scan_spawnable(const World& world, BlockPos centre, std::int32_t radius);

}  // namespace spawn_overlay

}  // namespace morvatel
