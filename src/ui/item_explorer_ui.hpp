// The item explorer window over one player's screen.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>

#include "items/item_explorer.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::inventory_explorer {

// The stack a creative click asks for. Drawing takes the inventory as const, so the caller has to
// add it.
struct Give {
    ItemStack stack;
};
struct Close {};
using ExplorerResult = std::variant<std::monostate, Give, Close>;

// Returns monostate when nothing was clicked. The caller keeps `state` between frames, since
// search and tab are edited in place.
ExplorerResult draw_inventory_explorer(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                       bool creative, const Inventory& inv, ExplorerState& state,
                                       const std::vector<ExplorerEntry>& entries);

}  // namespace morvatel::inventory_explorer
