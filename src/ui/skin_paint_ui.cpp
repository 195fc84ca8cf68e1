/*
 * Draws the skin painter's tool panel and the one-line key hints above the hotbar. The panel
 * writes colour, eraser, clothes, mirror, brush and limbs straight into the SkinPaintSession as
 * they are clicked, whereas undo, redo, pin and close only set flags in the returned
 * SkinPaintActions for the caller to carry out. The hints change nothing and ignore the mouse.
 * Both paths hand the GuiIntegration to ui::set_gui before drawing text, and both divide the
 * viewport's pixels by the framebuffer scale to get ImGui points.
 */
#include "ui/skin_paint_ui.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::hud_ui {

namespace {

constexpr ui::Rgb TEXT{230, 230, 230};
constexpr ui::Rgb HINT{150, 150, 150};
constexpr ui::Rgb WEAK{120, 120, 120};

// Plain action buttons such as Undo use this too, with false, so they match the unselected
// toggles.
ui::ButtonLook toggle_look(bool selected) {
    ui::ButtonLook l;
    l.text_size = 13;
    l.text = selected ? ui::Rgb{255, 255, 255} : ui::Rgb{190, 190, 200};
    l.fill = selected ? ui::Rgb{60, 110, 200} : ui::Rgb{44, 48, 64};
    l.radius = 4;
    l.focus_ring = false;
    return l;
}

// Two choices on one flag; true when it changed.
void choice_row(const char* label, const char* first, const char* second, bool& value, bool second_means_on,
                const char* key) {
    ui::text(label, 13, TEXT);
    ImGui::SameLine(70);
    // `second_means_on` says which button stands for true. Clothes lists "on" first and passes
    // false, Mirror lists "off" first and passes true. Clicking the side already chosen writes the
    // same value again.
    const bool first_selected = second_means_on ? !value : value;
    if (ui::button(first, toggle_look(first_selected))) value = !second_means_on;
    ImGui::SameLine();
    if (ui::button(second, toggle_look(!first_selected))) value = second_means_on;
    // The key is only printed beside the row as a reminder; no key press is read here. Null leaves
    // it out.
    if (key) {
        ImGui::SameLine();
        ui::text(key, 12, WEAK);
    }
}

}  // namespace

// Chips keep the order of ROWS, but a dye left out closes the gap, so a chip's position does not
// identify its dye; use PaletteChip::dye for that.
std::array<std::vector<PaletteChip>, 2> skin_palette(const BlockRegistry& blocks) {
    using enum MaterialId;
    static constexpr std::array<std::array<MaterialId, 8>, 2> ROWS{{
        {WhiteDye, LightGreyDye, GreyDye, BlackDye, RedDye, OrangeDye, YellowDye, LimeDye},
        {GreenDye, CyanDye, LightBlueDye, BlueDye, PurpleDye, MagentaDye, PinkDye, BrownDye},
    }};
    std::array<std::vector<PaletteChip>, 2> out;
    for (std::size_t r = 0; r < 2; ++r)
        for (MaterialId m : ROWS[r])
            if (auto c = dye_skin_color(m, blocks)) out[r].push_back({m, *c});
    return out;
}

namespace {

void draw_hint_line(GuiIntegration& gui, const Viewport& vp, std::string_view id_text, std::size_t id_salt,
                    std::string_view text) {
    ui::set_gui(&gui);
    // The floor of 1 also keeps a zero scale from dividing. At scale 2 a viewport 1600 pixels wide
    // is 800 points.
    const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float vx = static_cast<float>(vp.x) / scale, vy = static_cast<float>(vp.y) / scale;
    const float vw = static_cast<float>(vp.width) / scale, vh = static_cast<float>(vp.height) / scale;
    const float k = vw < 720.0f ? 0.75f : 1.0f;
    // Centred by an estimate of the width, so the line does not jump with the font.
    const float x = vx + vw / 2 - static_cast<float>(text.size()) * 3.75f;
    // The line sits 38 + 124 = 162 points above the viewport's bottom, or 38 + 93 = 131 when the
    // view is narrower than 720 points.
    const float y = vy + vh - 38.0f - 124.0f * k;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    // ImGui tells windows apart by this name, so hints drawn in the same frame need different
    // salts or they would share one window.
    const std::string id = "##" + std::string(id_text) + std::to_string(id_salt);
    if (ImGui::Begin(id.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav))
        ui::text(text, 13, ui::Rgb{200, 200, 210, 180});
    // ImGui requires End after Begin even when Begin returned false, so it stays outside the
    // condition.
    ImGui::End();
}

}  // namespace

void draw_workshop_avatar_edit_hint(GuiIntegration& gui, const Viewport& vp, std::size_t id_salt) {
    draw_hint_line(gui, vp, "workshop_avatar_edit_hint", id_salt, AVATAR_EDIT_HINT);
}

std::string workshop_edit_hint(std::uint8_t mode) {
    // Every mode other than 1 reads as "Paint".
    return fmt::format("{} mode   ·   V switch   ·   P Pin   ·   M Mirror   ·   G Pick colour",
                       mode == 1 ? "Sculpt" : "Paint");
}

void draw_workshop_edit_hint(GuiIntegration& gui, const Viewport& vp, std::size_t id_salt, std::uint8_t mode) {
    draw_hint_line(gui, vp, "workshop_edit_hint", id_salt, workshop_edit_hint(mode));
}

SkinPaintActions draw_skin_paint_panel(GuiIntegration& gui, const Viewport& vp, SkinPaintSession& s,
                                       const BlockRegistry& blocks) {
    ui::set_gui(&gui);
    SkinPaintActions out;
    const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    // The panel hangs from the viewport's right edge: 232 points of content plus 30 for padding
    // and margin.
    const float x = static_cast<float>(vp.x + vp.width) / scale - 262.0f;
    const float y = static_cast<float>(vp.y) / scale + 0.12f * static_cast<float>(vp.height) / scale;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(232, 0));
    if (ImGui::Begin("##skin_paint_panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        ui::text("Paint", 16, TEXT, true);
        ui::space(4);

        // With no colour chosen yet the picker shows white, but nothing is stored until the player
        // edits it.
        const SkinRgba shown = s.colour.value_or(SkinRgba{255, 255, 255, 255});
        float rgb[3] = {shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f};
        if (ImGui::ColorEdit3("##paint_colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
            // Adding 0.5 rounds to the nearest byte, so 0.5 gives 128 and an untouched channel
            // returns to its old value. The clamp keeps the result within what a byte can hold.
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            s.colour = SkinRgba{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
            // Choosing a colour, here or from a chip, also leaves eraser mode.
            s.eraser = false;
        }
        ImGui::SameLine();
        ui::text("any colour you like", 12, TEXT);
        ui::space(4);

        ImDrawList* dl = ImGui::GetWindowDrawList();
        const auto rows = skin_palette(blocks);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                const PaletteChip& chip = rows[r][i];
                if (i > 0) ImGui::SameLine(0, 4);
                // All chips share the label "chip", so the pushed id must differ: a row has at
                // most 8, and row 1, chip 2 gets 10.
                ImGui::PushID(static_cast<int>(r * 8 + i));
                // Taken before the button, which moves the cursor on; the visible chip is then
                // painted over this spot.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                if (ImGui::InvisibleButton("chip", ImVec2(24, 24))) {
                    s.colour = chip.colour;
                    s.eraser = false;
                }
                ImGui::PopID();
                const ImVec2 end(at.x + 24, at.y + 24);
                dl->AddRectFilled(at, end, IM_COL32(chip.colour[0], chip.colour[1], chip.colour[2], 255), 3);
                // An unset colour equals no chip, so nothing is highlighted until one is chosen,
                // nor while the eraser is on.
                const bool current = !s.eraser && s.colour == chip.colour;
                dl->AddRect(at, end, current ? IM_COL32(255, 255, 255, 255) : IM_COL32(70, 70, 70, 255), 3, 0,
                            current ? 2.5f : 1.0f);
            }
        }
        ui::space(4);
        // The colour is left alone, so switching the eraser off returns to it.
        if (ui::button("Eraser — rub it out", toggle_look(s.eraser))) s.eraser = !s.eraser;
        ImGui::Separator();

        choice_row("Clothes", "on", "off", s.clothes, false, "V");
        ui::text(s.clothes ? "Painting the clothes, over the body." : "Painting the body.", 11, HINT);
        choice_row("Mirror", "off", "on", s.mirror, true, "M");

        ui::text("Brush", 13, TEXT);
        ImGui::SameLine(70);
        // A brush of 0 is shown as 1 without being written back.
        const std::uint32_t brush = std::max<std::uint32_t>(s.brush, 1);
        for (std::uint32_t n = 1; n <= 3; ++n) {
            if (n > 1) ImGui::SameLine();
            // ImGui hides what follows "##" but keeps it in the button's id.
            if (ui::button(std::to_string(n) + "##brush", toggle_look(brush == n))) s.brush = n;
        }
        choice_row("Limbs", "together", "apart", s.apart, true, "R");
        if (!s.apart) ui::text("Move them apart to paint the insides.", 11, HINT);
        ImGui::Separator();

        if (ui::button("Undo  Z", toggle_look(false))) out.undo = true;
        ImGui::SameLine();
        if (ui::button("Redo  X", toggle_look(false))) out.redo = true;
        ui::space(2);
        if (ui::button("Pin — wear it   P", toggle_look(false))) out.pin = true;
        if (ui::button("Close  Tab", toggle_look(false))) out.close = true;
    }
    ImGui::End();
    return out;
}

}  // namespace morvatel::hud_ui
