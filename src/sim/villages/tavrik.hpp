// Tavrik, the guide: his hut by the world origin, keeping him present, his
// walk to the first player and back, and his two one-time gifts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "items/inventory.hpp"
#include "sim/blocks/living.hpp"
#include "world/item.hpp"
#include "world/world_records.hpp"

namespace morvatel {

struct SimState;
class EntityStore;
struct World;

namespace tavrik {

inline constexpr std::string_view STARTER_PLAN_NAME = "Tavrik's Starter Hut";
inline constexpr std::uint8_t GIFT_BREAD = 2;
inline constexpr float SUMMON_STOP = 1.8f;
inline constexpr float HOME_STOP = 0.4f;
inline constexpr float STEP_PER_TICK = 0.12f;

// The hut's 80 cells: floor and roof pairs, then the walls of each layer.
const std::vector<CapturedCell>& hut_cells();

// Builds the hut once and keeps the guide present, looked at every
// SPAWN_CHECK_EVERY ticks. The block changes it made, for the world's
// mirrors and the renderer.
inline constexpr std::uint64_t SPAWN_CHECK_EVERY = 20;
sim::RuleChanges tick_spawn(SimState& sim);

// One step toward the first player (while summoned) or home.
void tick_summon(World& world, EntityStore& entities, std::array<float, 3> player);

// 1 now follows, 0 no longer follows, 2 no guide in this world.
std::uint8_t toggle_summon(EntityStore& entities);

// Two loaves once per world, handed over whole or not at all.
bool give_welcome_gift(TavrikState& state, Inventory& inventory);
// The starter hut plan, once per world.
bool give_schematic(TavrikState& state, Inventory& inventory);
// The starter hut plan item itself (also part of the test lab's kit).
ItemStack starter_plan();

// A fresh test-lab world's starting kit: ten building stacks in the first
// slots, iron tools, bread and the starter hut plan.
void give_test_lab_kit(Inventory& inventory);

// The notice for a toggle_summon answer.
std::string_view summon_notice(std::uint8_t answer);

}  // namespace tavrik
}  // namespace morvatel
