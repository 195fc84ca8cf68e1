/*
 * Draws the settings window with immediate-mode widgets that write straight into the caller's
 * GraphicsSettings, so an edit is already in place when the call returns. Each frame redraws the
 * whole panel and gathers what happened in one result: edits raise its changed flag, while a
 * texture pack choice or a click on "Back" is only reported for the caller to act on. Presets go
 * through click_preset, and rows of fixed choices through choice_row. When something changed, the
 * settings are clamped once, after the last widget.
 */
#include "ui/settings_panel.hpp"

#include <imgui.h>

#include <array>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::menu {

namespace {

constexpr ui::Rgb TEXT{220, 220, 220};
constexpr ui::Rgb GOLD{212, 160, 68};
constexpr ui::Rgb FILL{26, 29, 35, 245};
constexpr float CONTENT_WIDTH = 340;

void separator_gap(float before, float after) {
    ui::space(before);
    ImGui::Separator();
    ui::space(after);
}

// A row of selectable buttons over one value; true when a click changed it.
template <class T>
bool choice_row(const char* label, T& value, std::initializer_list<std::pair<const char*, T>> options) {
    // T comes from value and needs only copying and ==. A value that equals none of the options
    // leaves the row without a selection, and a click on any option then counts as a change.
    ui::text(label, 13, TEXT);
    bool changed = false;
    for (const auto& [name, option] : options) {
        ImGui::SameLine();
        bool selected = value == option;
        // Without a width of its own a Selectable fills the rest of the line and leaves no room
        // for the next option. The extra 12 is padding around the text.
        ImVec2 size(ImGui::CalcTextSize(name).x + 12, 0);
        // A click on the option already selected also returns true, so it is filtered out here and
        // doesn't report a change.
        if (ImGui::Selectable(name, selected, 0, size) && !selected) {
            value = option;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

// Only 0 to 4 are accepted, the same five the button row draws; a higher index returns false
// before it reaches apply_preset.
bool click_preset(GraphicsSettings& s, std::uint8_t index) {
    if (index >= 5 || s.preset() == index) return false;
    s.apply_preset(index);
    return true;
}

SettingsPanelResult draw_settings_panel(GuiIntegration& gui, GraphicsSettings& s, const SettingsPanelInputs& in) {
    ui::set_gui(&gui);
    SettingsPanelResult out;
    // A reference into the result, so every edit below lands in out without a copy at the end.
    bool& changed = out.changed;
    ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle on the viewport's middle, and setting it every
    // frame keeps it there as the content grows or shrinks.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Taller than the screen, the window scrolls rather than hide "Back".
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(vp->Size.x, vp->Size.y - 16));
    ImGui::Begin("Graphics", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    // An empty item that keeps the content at least 340 wide.
    ImGui::Dummy(ImVec2(CONTENT_WIDTH, 0));
    ImGui::PushItemWidth(180);
    // Side by side where the window is wide enough, so the whole panel fits a
    // 720-point-high window; one column that scrolls otherwise.
    const bool two_columns = vp->Size.x >= SETTINGS_TWO_COLUMN_WIDTH;
    ImGui::BeginGroup();

    // Read once before the buttons, so the title and the outline show a clicked preset from the
    // next frame on.
    const std::uint8_t matching = s.preset();
    ui::text(std::string("Preset: ") + preset_name(matching), 15, GOLD);
    ui::space(4);
    // The row wraps at the panel's own width, never at the window's: the
    // window takes its size from this frame's content, and a row measured
    // against a window not yet grown would wrap, grow it and move it.
    const float row_right = ImGui::GetCursorScreenPos().x + CONTENT_WIDTH;
    // At their minimum width the five buttons take 5 * 58 + 4 * 6 = 314 points, which fits in the
    // 340 of the row.
    for (std::uint8_t i = 0; i < 5; ++i) {
        ui::ButtonLook look;
        look.text_size = 13;
        look.fill = FILL;
        look.radius = 4;
        look.min_w = 58;
        look.min_h = 32;
        const bool current = i == matching;
        look.text = current ? ui::Rgb{120, 150, 220} : TEXT;
        look.stroke = current ? 2.0f : 1.0f;
        look.stroke_colour = current ? ui::Rgb{74, 122, 212} : ui::Rgb{50, 50, 60};
        if (i > 0) ui::same_line_or_wrap(58, 6, row_right);
        // click_preset stands left of || so that it runs even when changed is already true.
        if (ui::button(GRAPHICS_PRESETS[i].name, look)) changed = click_preset(s, i) || changed;
    }
    separator_gap(6, 6);

    ui::text("Texture pack", 13, TEXT);
    ImGui::SameLine();
    std::string choice = in.active_pack;
    if (ImGui::BeginCombo("##pack", choice.c_str())) {
        std::vector<std::string> entries{"Default"};
        entries.insert(entries.end(), in.packs.begin(), in.packs.end());
        for (const std::string& name : entries)
            if (ImGui::Selectable(name.c_str(), name == choice)) choice = name;
        ImGui::EndCombo();
    }
    // Picking the pack already in use leaves out.pack empty, so the caller doesn't switch for
    // nothing.
    if (choice != in.active_pack) out.pack = choice;
    separator_gap(6, 6);

    // |= evaluates its right side every time. With || the widgets after the first change would be
    // skipped for that frame.
    changed |= ImGui::SliderInt("Render distance", &s.render_distance, 4, 16);
    changed |= ImGui::SliderFloat("Render scale", &s.render_scale, 0.5f, 1.0f, "%.2f");
    changed |= ImGui::SliderFloat("Field of view", &s.fov_y, 60.0f, 100.0f, "%.0f");
    changed |= ImGui::SliderFloat("Zoom field of view (hold C)", &s.zoom_fov, 15.0f, 45.0f, "%.0f");
    // Sliders round to their display format, so this small range needs four decimals; with two,
    // only 0.00 and 0.01 would be left.
    changed |= ImGui::SliderFloat("Mouse sensitivity", &s.mouse_sensitivity, 0.001f, 0.01f, "%.4f");
    changed |= ImGui::SliderFloat("Brightness", &s.brightness, 0.6f, 2.0f, "%.2f");

    ui::space(6);
    changed |= choice_row("Frame limit", s.frame_limit,
                          {{"VSync", FrameLimit::vsync()},
                           {"30", FrameLimit::cap(30)},
                           {"60", FrameLimit::cap(60)},
                           {"120", FrameLimit::cap(120)},
                           {"Max", FrameLimit::uncapped()}});
    ui::space(4);
    changed |= choice_row("Particles", s.particles,
                          {{"Off", ParticleLevel::Off}, {"Reduced", ParticleLevel::Reduced}, {"Full", ParticleLevel::Full}});
    ImGui::EndGroup();
    // The closed group counts as one item, so the second column starts level with its top, 28
    // points to the right.
    if (two_columns) ImGui::SameLine(0, 28);
    else ui::space(4);
    ImGui::BeginGroup();
    changed |= ImGui::Checkbox("Fog", &s.fog);
    changed |= ImGui::Checkbox("Mipmaps + anisotropic", &s.mipmaps);
    changed |= ImGui::Checkbox("Show debug overlay (F3)", &s.show_debug_hud);
    changed |= ImGui::Checkbox("Auto-refill hotbar from inventory", &s.auto_refill);
    changed |= ImGui::Checkbox("Show minimap (top-right)", &s.minimap_enabled);
    // The checkbox has already written its value, so the slider appears in the same frame as the
    // tick.
    if (s.minimap_enabled)
        changed |= ImGui::SliderFloat("Minimap zoom (blocks/pixel)", &s.minimap_zoom, 0.5f, 4.0f, "%.1f");
    changed |= ImGui::Checkbox("Narrate hotbar (accessibility)", &s.narration_enabled);

    if (two_columns) ui::space(10);
    else separator_gap(8, 6);
    ui::text("Third-person camera", 14, GOLD);
    ui::space(4);
    changed |= ImGui::SliderFloat("Camera distance", &s.third_person_distance, 0.5f, 2.0f, "%.2f");
    changed |= ImGui::Checkbox("Fade my avatar when the camera is close", &s.avatar_fade);
    changed |= ImGui::Checkbox("Free-look (hold Alt to look around)", &s.third_person_freelook);
    if (s.third_person_freelook) {
        changed |= ImGui::SliderFloat("Free-look sensitivity", &s.freelook_sensitivity, 0.25f, 3.0f, "%.2f");
        changed |= ImGui::SliderFloat("Auto-centre delay", &s.auto_centre_delay, 0.0f, 3.0f, "%.2f");
        changed |= ImGui::SliderFloat("Auto-centre speed", &s.auto_centre_speed, 0.5f, 8.0f, "%.1f");
    }
    ImGui::EndGroup();

    ui::space(10);
    ui::ButtonLook back;
    back.text_size = 15;
    back.text = {100, 100, 100};
    back.fill = FILL;
    back.stroke = 1;
    back.stroke_colour = {50, 50, 60};
    back.radius = 4;
    back.min_w = 320;
    back.min_h = 36;
    out.back = ui::button("Back", back);
    ImGui::PopItemWidth();
    ImGui::End();
    // Ctrl+click lets a typed number past a slider's ends, such as 40 for the render distance of 4
    // to 16, so clamping can't be left to the widgets.
    if (changed) s.clamp();
    return out;
}

}  // namespace morvatel::menu
