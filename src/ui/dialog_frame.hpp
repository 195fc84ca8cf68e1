// The frame every plan and builder dialog shares: the player's viewport dimmed
// and a fixed panel centred in it. Each begin is matched by end_viewport_dialog.
#pragma once

#include <cstddef>
#include <string_view>

#include "ui/hud_ui.hpp"

namespace morvatel::ui {

void begin_viewport_dialog(const hud_ui::Viewport& vp, std::size_t slot, std::string_view id, float width,
                           float height, float dim_alpha = 180);
void end_viewport_dialog();

}  // namespace morvatel::ui
