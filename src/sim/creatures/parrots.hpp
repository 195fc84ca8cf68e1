// Parrots: a squawk when danger comes near their owner's way, and a hop off
// the shoulder when the owner gets hurt.
#pragma once

#include <string>

#include "sim/state/sim_state.hpp"

namespace morvatel::sim::parrots {

inline constexpr const char* ALARM_TEXT = "Your parrot squawks - danger nearby!";

// Every owned parrot with a hostile mob near squawks and keeps quiet for 200
// ticks. True when at least one squawked.
bool run_parrot_alarms(SimState& sim);
// The player with this owner key was hurt: their perched parrots come down.
void dismount_parrots_on_owner_damage(SimState& sim, const std::string& owner_key);
// Answers every hit that landed on a player since the last call.
void answer_hits(SimState& sim, PlayerRecord& p, const std::string& owner_key);

}  // namespace morvatel::sim::parrots
