// The power network over the shared simulation: one tick with its lamps and
// generators relit, and the world-load reseed. Both hosts call these.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "sim/edits/edits.hpp"
#include "sim/blocks/living.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

// Players' feet then every entity's position: what presses plates, breaks
// beams and is seen by motion sensors.
std::vector<std::array<float, 3>> power_bodies(SimState& sim, std::span<const std::array<float, 3>> players);

// One network tick (every tick in both hosts). Lamps and generators that
// switched are relit and listed in relit; every change is in changes.
RuleChanges run_power(SimState& sim, std::span<const std::array<float, 3>> bodies);

// The fire step (every 4th tick in both hosts): lava lights fuel beside
// the cells it flowed into, then due cells burn, spread and go out. Every
// changed cell is relit and told to the fluids (water flows into a burnt
// cell).
RuleChanges run_fire(SimState& sim, std::span<const BlockPos> lava_spread, bool raining);

// What the death screen says of a player a blast killed.
inline constexpr const char* KEG_BLAST_DEATH_TEXT = "Blown up by a Blasting Keg";

// Keg fuses count down (every 4th tick, desktop only); a keg whose fuse ran
// out blasts in Survival or Creative with explosives on: blocks, other kegs,
// damage to players (through armour) and creatures. Returns the changes
// with every destroyed cell relit; owners are told of the sats returned.
struct KegBlasts {
    RuleChanges done;
    std::vector<BlockPos> fuses_out;     // every keg whose fuse ran out, blast or not
};
KegBlasts run_keg_fuses(SimState& sim, const PlayerList& players);
// One blast at a keg's cell, with everything the tick does around it.
void set_off_blast(SimState& sim, const PlayerList& players, BlockPos keg, KegBlasts& out);

// After every load: the network rebuilds itself from its devices.
void reseed_power(SimState& sim);

}  // namespace morvatel::sim
