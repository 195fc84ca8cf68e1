// Sand and gravel drop one cell per step into air or water below them, near
// the players only. No state: falling is read from the world every step.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "world/block_change.hpp"

namespace morvatel {

struct World;
class BlockRegistry;
class WaterSystem;

namespace falling_blocks {

// Scans 33 x 33 columns around each player (their height does not matter)
// from y 1 up to the top of chunk layer top_layer, and moves every block that
// may fall by one cell, bottom first. Two changes per moved block (the cell
// left, the cell entered); water it fell into loses its source.
std::vector<BlockChange> tick_falling_blocks(World& world, const BlockRegistry& registry, WaterSystem& water,
                                             std::span<const std::array<float, 3>> players, std::int32_t top_layer);

}  // namespace falling_blocks
}  // namespace morvatel
