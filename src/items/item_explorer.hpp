// The item explorer's list: every obtainable item with its name and kind,
// the tab and text filter, held counts, and giving one in creative play.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "items/inventory.hpp"
#include "world/block.hpp"

namespace morvatel::inventory_explorer {

inline constexpr std::uint8_t KIND_BLOCK = 1, KIND_TOOL = 2, KIND_MATERIAL = 3;
inline constexpr std::uint8_t TAB_ALL = 255;

struct ExplorerEntry {
    Item item;
    std::string name;
    std::string lowered;  // the name lower-cased, for the filter
    std::uint8_t kind = 0;
};

struct ExplorerState {
    std::string filter;
    bool focus_search = true;
    std::uint8_t tab = TAB_ALL;
    std::vector<ExplorerEntry> entries;  // built when the explorer opens, gone when it closes
};

std::string_view kind_label(std::uint8_t kind);

// Every obtainable item of the block table, in explorer order.
std::vector<ExplorerEntry> enumerate_all_items(const BlockRegistry& blocks);
std::vector<const ExplorerEntry*> filter_entries(const std::vector<ExplorerEntry>& entries, std::uint8_t tab,
                                                 std::string_view filter);
// How many of the entry's item the bag holds (durability ignored).
unsigned held_count(const Inventory& inv, const Item& item);

// Adds one; the notice to show.
std::string give(Inventory& inv, const ItemStack& stack, const BlockRegistry& blocks);

}  // namespace morvatel::inventory_explorer
