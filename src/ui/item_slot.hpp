// An item as every panel shows it: its picture (a block's top face, an item's
// own texture, else a swatch with a letter), its count, its wear, its name.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "world/block.hpp"
#include "world/item.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::item_slot {

// The letter a swatch carries when an item has no picture of its own.
std::string_view letter_code(const Item& item);

// "Name", or "Name (count)" for two or more.
std::string hover_name(const ItemStack& stack, const BlockRegistry& blocks);

// Paints the picture and the count inside [lo, hi]; gui may be null (swatch only).
void paint_icon(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const ItemStack& stack, const BlockRegistry& blocks,
                const GuiIntegration* gui, float count_size = 13);

// The wear bar along the bottom of a slot [lo, hi], for a worn tool only.
void paint_wear(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const Item& item);

// Slot frame, picture, count, wear and the full name on hover, at the cursor.
// True on a primary click; a secondary click sets `secondary`.
struct Response {
    bool clicked = false, secondary = false, hovered = false;
};
Response draw(std::string_view id, const Slot& slot, const BlockRegistry& blocks, const GuiIntegration* gui, float size,
              bool highlighted = false);

}  // namespace morvatel::item_slot
