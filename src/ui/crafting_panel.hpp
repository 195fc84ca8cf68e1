// The crafting panel's drawing: armour, grid, result, bag, the buttons, the
// placement guide and the held stack, over one player's viewport. Reports at
// most one click a frame; the drag state is the only thing it writes.
#pragma once

#include <cstddef>

#include "items/crafting_ui.hpp"
#include "ui/hud_ui.hpp"
#include "world/block.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::crafting_panel {

// In Creative the panel also leads to every item (the explorer).
ClickTarget draw(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, CraftingUi& ui,
                 const Inventory& inv, const WornArmour& worn, const BlockRegistry& blocks, bool creative = false);

}  // namespace morvatel::crafting_panel
