// Pistons, dispensers and hoppers over the shared simulation. Only the
// desktop runs them; the game server leaves machines still.
#pragma once

#include <array>
#include <vector>

#include "sim/blocks/living.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

// One piston step (every 4th tick). Every moved cell is relit, told to the
// fluids (water flows into a cell a block left) and listed with its meta.
RuleChanges run_pistons(SimState& sim);

// One dispenser step (every 4th tick): each order fired is carried out in
// front of its dispenser. What cannot be used goes back into the dispenser
// or, without room, is thrown out; nothing is lost but a worn-out tool.
RuleChanges run_dispensers(SimState& sim);

// Items a dispenser gives back: into its slots, else thrown out in front.
void dispenser_return_or_toss(SimState& sim, BlockPos origin, std::uint8_t facing, ItemStack stack);

// Every 8th tick each hopper moves one item down; how many moved.
// Hoppers pass items on every this many ticks.
inline constexpr std::uint64_t HOPPER_EVERY = 8;
std::size_t run_hoppers(SimState& sim);

}  // namespace morvatel::sim
