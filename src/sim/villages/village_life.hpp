// The people of villages and hideouts: first villagers when a village's
// centre loads, knights for busy villages, peddlers who settle at player bells,
// and hideout bands that respawn, restock their chest and bleed a village.
#pragma once

#include <cstdint>

#include "entities/ecs.hpp"

namespace morvatel {

struct World;
struct BiomeGenerator;
struct SimState;

namespace village_life {

std::uint32_t spawn_initial_villagers(World& world, const BiomeGenerator& gen, EntityStore& entities);
std::uint32_t tick_knight_spawn(World& world, const BiomeGenerator& gen, EntityStore& entities);
std::uint32_t tick_wanderer_migration(World& world, EntityStore& entities, std::uint64_t tick);
// A hideout restocked long after it was emptied takes this many sats (or
// what is left) from the treasury of the nearest village within 256 blocks.
inline constexpr std::uint64_t HIDEOUT_BLEED_SATS = 50;
std::uint32_t tick_hideout_spawning(World& world, EntityStore& entities, std::uint64_t tick);

// Each dead band member (health at or below 0, with a home) lowers its
// hideout's living count once; call it in the tick that removes the bodies.
void count_brigand_deaths(World& world, EntityStore& entities);

// The desktop's village and hideout steps, each on its own so the guide's
// hut can go up between the first villagers and the knights. They run every
// VILLAGE_LIFE_EVERY ticks; wanderers move between the bells every
// WANDERER_MIGRATION_EVERY.
inline constexpr std::uint64_t VILLAGE_LIFE_EVERY = 20;
inline constexpr std::uint64_t WANDERER_MIGRATION_EVERY = 600;
void run_initial_villagers(SimState& sim);
void run_knights_and_wanderers(SimState& sim);
void run_hideouts(SimState& sim);

}  // namespace village_life
}  // namespace morvatel
