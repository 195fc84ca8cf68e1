// The recipe book window over one player's viewport: tabs, search and the
// card list. Edits only its search text and focus flag; hands back one action.
#pragma once

#include <cstddef>

#include "items/crafting_ui.hpp"
#include "items/recipe_book.hpp"
#include "ui/hud_ui.hpp"
#include "world/block.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::recipe_book_ui {

RecipeBookAction draw_recipe_book(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, CraftingUi& ui,
                                  const Inventory& inv);

}  // namespace morvatel::recipe_book_ui
