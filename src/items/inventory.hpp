// What one player carries: 36 slots (0-8 the hotbar), a lock per slot and
// automatic hotbar refilling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world/item.hpp"

namespace morvatel {

inline constexpr std::size_t INVENTORY_SLOTS = 36;
inline constexpr std::size_t HOTBAR_SLOTS = 9;

std::string_view tool_type_name(ToolType t);
std::string_view tool_material_name(ToolMaterial m);

// One use of a hotbar tool, for the wear notices.
struct ToolWear {
    std::string label;  // "Iron Pickaxe"
    float before = 0;
    float after = 0;
    bool broke = false;
};

// Names what a stack is, without its count: kind code in the top byte.
std::uint64_t item_kind_key(const Item& item);

class Inventory {
public:
    std::array<Slot, INVENTORY_SLOTS> slots{};
    std::array<bool, INVENTORY_SLOTS> locked{};
    bool auto_refill = true;

    // Returns what did not fit.
    std::optional<ItemStack> add_item(ItemStack stack);
    void set_slot(std::size_t index, Slot stack);
    std::span<const Slot> slots_iter() const { return slots; }
    std::size_t free_slot_count() const;

    std::optional<std::uint16_t> hotbar_placeable_id(std::size_t slot) const;
    std::optional<ItemStack> take_one_from_hotbar(std::size_t slot);
    std::optional<std::uint16_t> take_block_from_hotbar(std::size_t slot);
    std::optional<std::uint16_t> take_placeable_from_hotbar(std::size_t slot);
    void auto_refill_hotbar(std::size_t slot, const ItemStack& used);
    std::optional<ToolWear> use_hotbar_tool(std::size_t slot);

    std::set<std::uint64_t> item_kind_keys() const;
    std::vector<std::uint32_t> locked_indices() const;
    void sort_region(std::size_t first, std::size_t end);
};

// Sorts a list of slots around its locked ones; also used for chests.
std::vector<Slot> sort_slots(const std::vector<Slot>& slots, const std::vector<bool>& locked);

}  // namespace morvatel
