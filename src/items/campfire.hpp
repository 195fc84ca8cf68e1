// Campfires: four cooking places, fuel, embers and a smoke pillar. Counts
// are block steps (every 4th tick); the hover label turns them into seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel::campfire {

inline constexpr std::uint32_t COOK_STEPS = 200;
inline constexpr std::uint32_t EMBER_STEPS = 600;
inline constexpr std::int32_t SMOKE_HEIGHT = 6;

bool is_raw_cookable(MaterialId m);
std::optional<MaterialId> cooked_of(MaterialId raw);
// What a place gives back: cooked when done, raw otherwise; none when free.
std::optional<MaterialId> yield_of(const CookSlot& s);

// Smoke cells above the fire, lowest first; placing stops at the first cell
// that is not air, clearing steps over air and stops at anything but smoke.
std::vector<BlockPos> place_smoke_pillar(World& world, std::int32_t x, std::int32_t y, std::int32_t z);
std::vector<BlockPos> clear_smoke_pillar(World& world, std::int32_t x, std::int32_t y, std::int32_t z);

// The friction strike's roll: lit below 70.
std::uint64_t strike_roll(BlockPos p, std::uint64_t tick);

struct HoverLabel {
    std::string title;
    std::vector<std::string> lines;
};
HoverLabel hover_label(const CampfireData& fire, bool lit, const BlockRegistry& names);

}  // namespace morvatel::campfire
