// The last screen of a showcase visit: the title and the pieces collected.
#pragma once

#include <vector>

#include "sim/plans/showcase.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::showcase_ui {

// The lines under the title: the basket's pieces, or a thank-you when empty.
std::vector<std::string> exit_lines(const std::vector<BasketItem>& basket);
// The space above the title for a panel `available_height` points high.
float top_space(float available_height);

void draw_exit_screen(GuiIntegration& gui, const std::vector<BasketItem>& basket, float width, float height);

}  // namespace morvatel::showcase_ui
