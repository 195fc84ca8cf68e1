// Grazing animals near a salt lick slowly heal.
#pragma once

#include <cstdint>

namespace morvatel {

class EntityStore;
struct World;

namespace salt_lick {

// Every 100th tick: a hurt cow, pig, sheep, horse or goat within 8 blocks (on
// every axis) of a lick regains 2 health, never above its max.
void tick_salt_lick_regen(EntityStore& store, const World& world, std::uint64_t tick);

}  // namespace salt_lick

}  // namespace morvatel
