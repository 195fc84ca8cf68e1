// The "Graphics" window of the pause menu: presets, texture pack, view and
// input sliders, frame limit, particles, HUD switches and the camera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/graphics_settings.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::menu {

struct SettingsPanelInputs {
    std::vector<std::string> packs;     // the pack folders, sorted; "Default" is added in front
    std::string active_pack = "Default";
};

// Everything that happened in one frame of the panel; several may at once.
struct SettingsPanelResult {
    bool changed = false;               // a setting changed: apply and save
    std::optional<std::string> pack;    // another texture pack was chosen
    bool back = false;                  // "Back" was clicked

    // One code, for callers that want one: 3 back, 2 pack, 1 changed, 0 nothing.
    std::uint8_t code() const { return back ? 3 : pack ? 2 : changed ? 1 : 0; }
};

// From this window width on, the panel lays its switches beside its sliders.
inline constexpr float SETTINGS_TWO_COLUMN_WIDTH = 900.0f;

// Applies preset `index` unless the settings already match it; true when it did.
bool click_preset(GraphicsSettings& settings, std::uint8_t index);

SettingsPanelResult draw_settings_panel(GuiIntegration& gui, GraphicsSettings& settings,
                                        const SettingsPanelInputs& in);

}  // namespace morvatel::menu
