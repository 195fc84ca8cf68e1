// The middle of a block cell: where what comes out of the cell starts.
#pragma once

#include <array>

#include "common/geom.hpp"

namespace morvatel {

constexpr std::array<float, 3> cell_centre(BlockPos p) {
    return {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f, static_cast<float>(p.z) + 0.5f};
}

}  // namespace morvatel
