// Diamond and zedaru chests pull in dropped items lying close to them.
#pragma once

#include <cstdint>

#include "entities/ecs.hpp"
#include "world/world.hpp"

namespace morvatel::chest {

inline constexpr float AUTOCOLLECT_RADIUS = 4.0f;
inline constexpr std::uint64_t AUTOCOLLECT_EVERY = 10;  // ticks

// Each dropped item within reach goes to the nearest such chest (the first
// found on a tie); what does not fit stays lying. Returns how many dropped
// items were taken in whole.
std::uint32_t tick_chest_autocollect(World& world, EntityStore& entities);

}  // namespace morvatel::chest
