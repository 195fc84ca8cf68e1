// The creature rules of the world step, shared by both hosts: night spawning,
// generic behaviour and salt licks. Column scatter and its despawn happen in
// load_column and drop_column (streaming.hpp).
#pragma once

#include <array>
#include <vector>

#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

// The feet of every player, in slot order, for the creature rules.
std::vector<std::array<float, 3>> player_positions(const PlayerList& players);

// On every tick whose time of day is a multiple of 400: hostile mobs come out
// in the dark around the players (the world's time lock decides the darkness).
// Spawning is rolled every this many steps of the time of day.
inline constexpr std::uint32_t SPAWN_ROLL_EVERY = 400;
void spawn_at_night(SimState& sim, const std::vector<std::array<float, 3>>& players);
// Generic mob behaviour.
void run_mob_ai(SimState& sim, const std::vector<std::array<float, 3>>& players);
// Grazers near a salt lick heal on every 100th tick.
void run_salt_licks(SimState& sim);

}  // namespace morvatel::sim
