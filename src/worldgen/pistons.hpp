// Pistons: a powered piston pushes up to 12 movable blocks one cell on and
// puts its head in front; unpowered, the head goes and a sticky piston pulls
// the block beyond it back. The head in front is the piston's only state.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geom.hpp"
#include "world/world.hpp"

namespace morvatel::piston {

inline constexpr std::uint16_t PISTON = 300, PISTON_HEAD = 301, STICKY_PISTON = 303;
inline constexpr std::size_t PUSH_LIMIT = 12;

constexpr bool is_piston(std::uint16_t id) { return id == PISTON || id == STICKY_PISTON; }
// Whether a push or pull may carry the block.
bool is_movable(std::uint16_t id);
// The unit step of a piston (or dispenser) meta byte; 6 and 7 point down.
BlockPos facing_step(std::uint8_t meta);

// One piston step over every loaded chunk. Returns the cells whose block
// changed, in order; when replaced is given it receives the block each of
// those cells held just before its change.
std::vector<BlockPos> tick_pistons(World& world, std::vector<std::uint16_t>* replaced = nullptr);

}  // namespace morvatel::piston
