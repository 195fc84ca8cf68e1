// How blocks yield to tools: hardness, harvest tier and break time.
#pragma once

#include <cstdint>
#include <optional>

#include "world/item.hpp"

namespace morvatel::crafting {

float block_hardness(std::uint16_t block);
// Whether breaking the block with this tool (none: bare hand) yields its drop.
bool can_harvest(std::uint16_t block, const std::optional<Tool>& tool);
// Ticks of holding the break action; at least 1.
std::uint32_t break_time_ticks(std::uint16_t block, const std::optional<Tool>& tool);

}  // namespace morvatel::crafting
