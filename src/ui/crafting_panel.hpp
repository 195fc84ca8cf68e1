// The crafting panel's drawing: grid, result, bag and the held stack, over
// one player's viewport. Reports at most one click a frame.
#pragma once

#include <cstddef>

#include "items/crafting_ui.hpp"
#include "ui/hud_ui.hpp"
#include "world/block.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::crafting_panel {

ClickTarget draw(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, const CraftingUi& ui,
                 const Inventory& inv, const BlockRegistry& blocks);

}  // namespace morvatel::crafting_panel
