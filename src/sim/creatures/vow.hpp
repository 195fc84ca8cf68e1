// The Virurarees' Vow: killing a wild virurare turns the birds against the
// killer for one day. Waiting it out or building them a memorial of oak
// planks lifts it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/geom.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel {

struct World;

namespace virurare_vow {

// A vow lasts one day.
inline constexpr std::uint64_t VOW_TICKS = 24000;
inline constexpr const char* LIFTED_TEXT = "The Virurarees' Vow is lifted. Welcome back.";

// Ticks the player's vow has left; none when no vow holds them.
std::optional<std::uint32_t> remaining(const PlayerRecord& p, std::uint64_t now);
// One tick of every vow: the ones whose day is over end, each told on the
// shared notice line.
void count_down(SimState& sim, const PlayerList& players, std::uint64_t now);

// Whether the oak plank at `at` completes a flat 3×3 square of oak planks.
bool detect_memorial(BlockPos at, const World& world);
// A plank placed at `at`: when it completes a memorial every vow is lifted.
// True when at least one was.
bool lift_by_memorial(BlockPos at, const World& world, const PlayerList& players);

}  // namespace virurare_vow

}  // namespace morvatel
