// Furnaces smelt ore into ingots while they burn fuel; the same burner drives
// the power network's steam generators. Counts are block steps (every 4th tick).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "items/inventory.hpp"
#include "world/world.hpp"

namespace morvatel::furnace {

inline constexpr std::uint32_t COOK_STEPS = 200;

// Burn length of one fuel item; none for what does not burn. Campfires share it.
std::optional<std::uint32_t> fuel_value(const Item& item);
std::optional<MaterialId> smelt_result(const Item& item);

struct StepResult {
    std::optional<bool> lit_now;  // set when the furnace lit (true) or went out (false)
    bool smelted = false;
};
// One smelting step of one furnace record.
StepResult smelt_step(FurnaceData& f);

// One burner step: 0 went out, 1 lit, 2 unchanged.
std::uint8_t tick_burner(FurnaceData& f);

// A click on slot 0 (input), 1 (fuel) or 2 (output) with the held hotbar slot.
void apply_slot_click(FurnaceData& f, Inventory& inv, std::size_t held_index, std::size_t slot, bool whole_stack);

}  // namespace morvatel::furnace
