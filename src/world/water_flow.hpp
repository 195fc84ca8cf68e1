// The current of water at a cell, read by player and entity physics. It lives
// beside the world rather than with the water system so that bodies can drift
// without linking the block simulation.
#pragma once

#include <array>
#include <optional>

#include "common/geom.hpp"

namespace morvatel {

struct World;

// The unit direction of the current at pos: downstream toward larger flow
// distances, toward edges where water falls, and down over air. None where
// pos is not water or the water there is still.
std::optional<std::array<float, 3>> flow_vector(const World& world, BlockPos pos);

}  // namespace morvatel
