// Eggs, milk, wool and the virurare's feathers. Laying is a step of the
// desktop tick; milking and shearing happen when a player uses a bucket or
// shears on an animal. The game server runs none of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/state/sim_state.hpp"
#include "sim/creatures/taming.hpp"

namespace morvatel {
struct Genetics;
}

namespace morvatel::sim::animal_products {

inline constexpr std::uint32_t VIRURARE_LAY_TICKS = 24000;
inline constexpr std::uint32_t VIRURARE_FEATHER_TICKS = 48000;
inline constexpr std::uint64_t CHICKEN_LAY_TICKS = 12000;
inline constexpr std::uint64_t MILK_OR_WOOL_TICKS = 6000;

// Virurarees lay on their own count-down and, once owned, drop feathers.
void lay_virurare_products(EntityStore& store, std::uint64_t tick);
// A chicken lays at once and then every 12000 ticks.
void lay_chicken_eggs(EntityStore& store, std::uint64_t tick);
// Both, in that order: one tick's laying.
void run_laying(SimState& sim);

// Wool from one shearing: better yield genes give more; T is the tick's low bits.
std::uint32_t wool_yield(const Genetics* genes, std::uint32_t t);

// A bucket on a cow or shears on a sheep the player aims at. Slots other
// than the first get no notices, and for them an animal that is not ready
// leaves the use to whatever comes next.
taming::CreatureUse milk_or_shear(SimState& sim, PlayerRecord& p, std::size_t slot);

}  // namespace morvatel::sim::animal_products
