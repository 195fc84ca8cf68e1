// A world's own rules from its metadata: play mode, the switches and how new
// ground is made. Both hosts take them from here.
#pragma once

#include "sim/state/sim_state.hpp"

namespace morvatel {
struct WorldMeta;
}

namespace morvatel::sim {

void apply_world_options(SimState& sim, const WorldMeta& meta);

}  // namespace morvatel::sim
