// Dispensers and droppers: on each rising edge of power one item leaves the
// first filled slot as an order; the tick carries the order out, since
// arrows, dropped items and fluids belong to other systems.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geom.hpp"
#include "world/world.hpp"

namespace morvatel::dispenser {

inline constexpr std::uint16_t DISPENSER = 305, DROPPER = 306;

enum class EjectAction : std::uint8_t { ShootArrow, PlaceFluid, ApplyBonemeal, Ignite, DropItem };

struct EjectOrder {
    BlockPos origin;
    std::uint8_t facing = 0;  // 0..5
    ItemStack stack;          // count 1
    EjectAction action = EjectAction::DropItem;
    std::uint16_t fluid = 0;  // the block a PlaceFluid pours
};

// The meta byte's facing: 0..5 as itself, 6 and 7 as 0 (down).
std::uint8_t facing_of(std::uint8_t meta);
EjectAction action_for(std::uint16_t block, const Item& item, std::uint16_t* fluid = nullptr);

std::vector<EjectOrder> tick_dispensers(World& world);

// Puts the stack back into the dispenser at p. False (the stack is gone)
// when there is no dispenser or no room: pass a copy to keep it.
bool return_stack(World& world, BlockPos p, ItemStack stack);

}  // namespace morvatel::dispenser
