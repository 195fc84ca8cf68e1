// Hoppers: each moves one item at a time from the container above it to the
// container below it. Containers are chests and dispensers (their contents).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/world.hpp"

namespace morvatel::hopper {

inline constexpr std::uint16_t HOPPER = 298;

// The slot that takes one more item of the stack: a matching stack with room
// (blocks and materials only), else the first empty slot.
std::optional<std::size_t> dest_slot(const ChestData& container, const ItemStack& stack);

// The chest at p, or the contents of the dispenser there.
ChestData* container_at(World& world, BlockPos p);

// (source above, destination below) for every hopper between two containers,
// in chunk order and y, z, x within a chunk.
std::vector<std::pair<BlockPos, BlockPos>> collect_hopper_transfers(const World& world);

// Moves one item of the source's first stack when the destination has room
// for it. False when nothing moved.
bool apply_transfer(World& world, BlockPos from, BlockPos to);

}  // namespace morvatel::hopper
