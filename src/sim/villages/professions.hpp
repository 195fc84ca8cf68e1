// Villagers at work and at talk: a villager takes the profession of a free
// workstation within three blocks and drops it when the block goes; it keeps
// one line of gossip, new every 6000 ticks, and talks of nothing but the
// coming raid while its village is warned. Runs every 40 ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "entities/ecs.hpp"
#include "entities/villager.hpp"

namespace morvatel {

struct World;
struct SimState;

namespace villager {

// The profession a block gives its claimant, if it is a workstation.
std::optional<Profession> workstation_profession(std::uint16_t block);

std::span<const std::string_view> gossip_lines(Profession p);  // None: the general lines
std::span<const std::string_view> raid_warning_lines();

// s = s × 31 + byte over the handle written as "<index>v<generation>".
std::uint32_t entity_text_hash(Entity e);

std::uint32_t release_orphan_claims(EntityStore& entities, const World& world);
std::uint32_t tick_workstation_claims(EntityStore& entities, const World& world);
std::uint32_t tick_gossip_refresh(EntityStore& entities, std::uint64_t tick);
std::uint32_t tick_raid_warning_gossip(EntityStore& entities, const World& world);

// The four steps in their order, on multiples of 40 ticks.
// Villagers claim workstations and refresh their gossip every this many ticks.
inline constexpr std::uint64_t VILLAGER_STEP_EVERY = 40;
void run_villager_steps(SimState& sim);

}  // namespace villager
}  // namespace morvatel
