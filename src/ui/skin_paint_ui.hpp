// The skin painter's tools beside the player's view: colour, the dye
// palette, eraser, body or clothes, mirror, brush, limbs, undo, redo, pin.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "models/skin_paint.hpp"
#include "ui/hud_ui.hpp"
#include "world/item.hpp"

namespace morvatel {
class BlockRegistry;
class GuiIntegration;
}  // namespace morvatel

namespace morvatel::hud_ui {

struct SkinPaintActions {
    bool close = false, pin = false, undo = false, redo = false;
};

struct PaletteChip {
    MaterialId dye{};
    SkinRgba colour{};
};
// The two rows of dye chips; a dye without a skin colour is left out.
std::array<std::vector<PaletteChip>, 2> skin_palette(const BlockRegistry& blocks);

inline constexpr const char* AVATAR_EDIT_HINT = "Left-click paints   ·   Tab = colours & options   ·   P pin";
// The painting keys, one line above the hotbar.
void draw_workshop_avatar_edit_hint(GuiIntegration& gui, const Viewport& vp, std::size_t id_salt);
// The edit mode (0 Paint, 1 Sculpt) and the Workshop's keys, in the same place.
std::string workshop_edit_hint(std::uint8_t mode);
void draw_workshop_edit_hint(GuiIntegration& gui, const Viewport& vp, std::size_t id_salt, std::uint8_t mode);

// Edits the session's tools in place; undo, redo, pin and close are handed back.
SkinPaintActions draw_skin_paint_panel(GuiIntegration& gui, const Viewport& vp, SkinPaintSession& session,
                                       const BlockRegistry& blocks);

}  // namespace morvatel::hud_ui
