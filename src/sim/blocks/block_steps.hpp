// The block steps of furnaces, campfires and drying racks, run on the ticks
// on which block simulation runs (every 4th). The desktop's tick calls them;
// the game server runs none of them.
#pragma once

#include "sim/blocks/living.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

// Fuel, cooking, embers and smoke; a fire out of fuel goes unlit a step later.
RuleChanges run_campfires(SimState& sim);
struct FurnaceChanges : RuleChanges {
    std::vector<BlockPos> smelted;  // furnaces that finished an item, for the sats trickle
};
// Smelting; lit and unlit blocks follow the furnace's flame.
FurnaceChanges run_furnaces(SimState& sim);
// Drying under open sky; true when any log matured in this step.
bool run_drying_racks(SimState& sim);

inline constexpr const char* RACK_READY_NOTICE = "A seasoned log is ready on your drying rack.";

}  // namespace morvatel::sim
