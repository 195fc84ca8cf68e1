// Pet beds: a pet that falls within reach of one wakes up on it at full
// health, unless its owner put it down on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/geom.hpp"
#include "entities/ecs.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim::pet_bed {

inline constexpr std::int32_t REACH_XZ = 32;
inline constexpr std::int32_t REACH_Y = 16;
// How long after the owner's sneaking strike a pet is left to die.
inline constexpr std::uint64_t CULL_TICKS = 100;

// The bed nearest to `at` (to the bed's lowest corner) within ±32 in x and z
// and ±16 in y, in loaded chunks only; ties go to the lower x, then z, then y.
std::optional<BlockPos> find_pet_bed_near(const World& world, std::array<float, 3> at);

// A pet with an owner, not struck by that owner while sneaking in the last 100 ticks.
bool eligible_for_pet_bed_rescue(EntityStore& store, Entity e, std::uint64_t tick);

// Dying pets with a bed in reach move onto it at full health. The notices, in order.
std::vector<std::string> rescue_dying_pets(SimState& sim);

}  // namespace morvatel::sim::pet_bed
