// Owned animals across a save: the entity store rebuilt from the saved pets
// list, shared by the desktop load and the dedicated server's load.
#pragma once

#include <cstdint>
#include <vector>

#include "entities/ecs.hpp"
#include "save/world_save.hpp"

namespace morvatel::sim {

// How long each timed state lasts when it starts; a stored end tick is never
// further away than this from the load tick.
inline constexpr std::uint64_t VIRURARE_FLEE_TICKS = 100;
inline constexpr std::uint64_t VIRURARE_KICK_TICKS = 4;
inline constexpr std::uint64_t VIRURARE_CHARGE_TICKS = 100;
inline constexpr std::uint64_t HORSE_FLEE_TICKS = 60;

// The tick counter restarts at world entry while stored end ticks are
// absolute: cut each to at most `now` plus that state's own length.
void cut_stored_until(VirurareAiState& s, std::uint64_t now);
void cut_stored_until(HorseAiState& s, std::uint64_t now);

// Spawns every saved pet and authored mob in list order; returns how many.
std::size_t restore_tamed_pets(EntityStore& store, const std::vector<SavedTamedPet>& saved, std::uint64_t now);

}  // namespace morvatel::sim
