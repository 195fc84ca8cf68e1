// Repairing iron, diamond and zedaru tools at the bench with units of their
// own material, 50 durability a unit. The bench's price is set by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "items/inventory.hpp"

namespace morvatel::repair {

inline constexpr std::uint16_t DURABILITY_PER_UNIT = 50;

struct RepairOutcome {
    std::uint64_t amount = 0;
    std::uint16_t restored = 0;
    std::uint16_t units_used = 0;
    bool operator==(const RepairOutcome&) const = default;
};

std::optional<MaterialId> repair_material(ToolMaterial m);
void apply_repair(Tool& tool, std::uint16_t amount);
// Repairs the tool in hotbar slot `slot` and takes its material from the
// same inventory, lowest slot first; none leaves everything as it was.
std::optional<RepairOutcome> execute_repair(Inventory& inv, std::size_t slot);

struct RepairView {
    std::string material_name;
    std::optional<std::string> tool_name;
    std::uint64_t price_sats = 0;
    std::optional<std::string> blocked_reason;
    std::uint16_t durability = 0;
    std::uint16_t max_durability = 0;
    std::uint16_t available = 0;
    std::uint16_t restore = 0;
    std::uint16_t units = 0;
    bool charged = false;
    std::uint64_t tally = 0;  // the player's in-game sats, shown while charged
};
// What the bench panel shows for the held slot, uncharged.
RepairView view_for(const Inventory& inv, std::size_t slot);
// "Restore {} durability  ·  {} {}  ·  {}", with "free" or the price.
std::string restore_line(const RepairView& v);

}  // namespace morvatel::repair
