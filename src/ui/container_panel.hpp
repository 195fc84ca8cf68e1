// The container panel's drawing over one player's viewport: the container's
// slots, the inventory and the bulk buttons, and for a pack "Remove pack".
// Reports at most one click a frame.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/geom.hpp"
#include "items/container_ui.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {
class GuiIntegration;
struct BlockRegistry;
}

namespace morvatel::container_panel {

// Items are pictured and named from the game's own block registry.
chest_ui::Action draw(GuiIntegration& gui, const BlockRegistry& registry, const hud_ui::Viewport& vp, std::size_t player,
                      std::string_view title, const std::vector<Slot>& slots, const Inventory& inv, BlockPos pos,
                      bool pack = false);

}  // namespace morvatel::container_panel
