// Pistons, dispensers and hoppers over the shared simulation. Only the
// desktop runs them; the game server leaves machines still.
#pragma once

#include <array>
#include <vector>

#include "sim/living.hpp"
#include "sim/sim_state.hpp"

namespace morvatel::sim {

// One piston step (every 4th tick). Every moved cell is relit, told to the
// fluids (water flows into a cell a block left) and listed with its meta.
RuleChanges run_pistons(SimState& sim);

}  // namespace morvatel::sim
