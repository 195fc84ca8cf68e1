// The furnace, sign and repair bench windows and the campfire hover label,
// each over one player's viewport. They report clicks; the frame acts on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/geom.hpp"
#include "items/campfire.hpp"
#include "items/repair.hpp"
#include "ui/hud_ui.hpp"
#include "world/sign.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::workstation_panels {

struct FurnaceClick {
    std::optional<std::size_t> slot;  // 0 input, 1 fuel, 2 output
    bool whole = false;
    bool close = false;
};
// A furnace slot's words: its label over the item's short name and count.
std::string furnace_slot_text(std::string_view label, const Slot& slot, const BlockRegistry& names);

FurnaceClick draw_furnace(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, const FurnaceData& f,
                          const BlockRegistry& names, BlockPos pos);

// Edits the sign in place; true when the dialog is finished this frame.
bool draw_sign(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, SignData& sign, BlockPos pos);

// 0 nothing, 1 close, 2 repair.
std::uint8_t draw_repair(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                         const repair::RepairView& view, const Slot& held, const BlockRegistry& names);

// The label's words, then the four cooking places with what lies on each.
void draw_campfire_label(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                         const campfire::HoverLabel& label, const CampfireData& fire, const BlockRegistry& names);

}  // namespace morvatel::workstation_panels
