/*
 * Draws three ImGui pieces for a held plan and its build: a hint line, a three-button question and
 * a progress panel. The draw calls keep no state of their own, so each has to be made again in
 * every frame its piece should show. Each begins by handing the gui to the ui helpers and
 * converting the viewport from framebuffer pixels to ImGui's units. The progress panel first turns
 * its counts into tagged lines, then paints them in a second step, so the wording can be had
 * without drawing.
 */
#include "ui/plan_hud.hpp"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"

namespace morvatel::hud_ui {

namespace {

struct Points {
    float x, y, w, h;
};

// Both axes are divided by the horizontal framebuffer scale, held to at least 1 so that a zero
// scale cannot divide. At scale 2 a view 2560 pixels wide comes out as 1280.
Points points_of(const Viewport& vp) {
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    return {static_cast<float>(vp.x) / p, static_cast<float>(vp.y) / p, static_cast<float>(vp.width) / p,
            static_cast<float>(vp.height) / p};
}

constexpr std::size_t GUIDE_MATERIAL_LINES = 10;

}  // namespace

// The window takes no input, focus or navigation, so clicks pass through it to the game. The salt
// goes into the window id, which keeps hints drawn in the same frame for different views apart.
void draw_plan_hint(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt, bool aims_at_wall) {
    ui::set_gui(&gui);
    const Points a = points_of(vp);
    // The width follows from the text and is not known here, so the left edge sits a fixed 210
    // from the middle of the view.
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - 210, a.y + a.h - 96), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(12 / 255.0f, 12 / 255.0f, 16 / 255.0f, 210 / 255.0f));
    ImGui::Begin(fmt::format("##plan_hint{}", salt).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ui::text(aims_at_wall ? "📜 Careful — right-click on a WALL hangs this plan as a picture. Aim at the GROUND to build it."
                          : "📜 Right-click the ground to open this plan and build it",
             14, {255, 220, 140});
    ImGui::End();
    ImGui::PopStyleColor();
}

// Empty in each frame without a click, so the caller keeps asking. Cancel is an answer of its own
// and must not be mixed up with the empty result.
std::optional<BuildChoice> draw_build_choice(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                                             std::string_view plan_name) {
    ui::set_gui(&gui);
    const Points a = points_of(vp);
    dim_view({a.x, a.y, a.w, a.h}, fmt::format("build_choice_overlay{}", salt));
    // 230 is half the fixed width of 460. The height grows with the content, so 110 is a fixed
    // lift above the middle rather than a measured half.
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - 230, a.y + a.h / 2 - 110), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_Always);
    // Both colours are fully transparent, leaving just the text and buttons visible over the
    // dimmed view. The two pushes are matched by PopStyleColor(2) after End.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::Begin(fmt::format("##build_choice{}", salt).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_AlwaysAutoResize);
    std::optional<BuildChoice> answer;
    ui::space(14);
    ui::text_centred(fmt::format("How do you want «{}» built?", plan_name), 18, {230, 220, 150}, true);
    ui::space(14);
    struct Row {
        const char* label;
        ui::Rgb fill;
        BuildChoice choice;
    };
    constexpr Row ROWS[] = {{"Build it automatically", {60, 140, 70}, BuildChoice::Automatic},
                            {"Build it myself (guide me)", {70, 120, 160}, BuildChoice::Guided},
                            {"Cancel", {80, 80, 100}, BuildChoice::Cancel}};
    for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        if (i) ui::space(8);
        // Centres a 300 wide button in the 460 wide window: it starts at 80.
        ImGui::SetCursorPosX((460 - 300) / 2.0f);
        const ui::ButtonLook look{.text_size = 15, .text = {255, 255, 255}, .fill = ROWS[i].fill, .min_w = 300, .min_h = 34};
        if (ui::button(ROWS[i].label, look)) answer = ROWS[i].choice;
    }
    ui::space(14);
    ImGui::End();
    ImGui::PopStyleColor(2);
    return answer;
}

// Order matters, as the lines are painted top to bottom as they come. A Separator line carries no
// text.
std::vector<GuideLine> build_guide_panel_lines(const GuidePanel& panel, const BlockRegistry& blocks) {
    using L = GuideLine::Look;
    std::vector<GuideLine> out;
    out.push_back({L::Title, fmt::format("📐 {}", panel.plan_name)});
    out.push_back({L::Plain, fmt::format("Done {}/{}   missing {}   wrong {}", panel.done, panel.total, panel.missing,
                                         panel.wrong)});
    if (panel.missing > 0)
        out.push_back({L::Layer, fmt::format("Layer {} of {} — place the glowing blocks", panel.layer, panel.layers)});
    if (!panel.remaining.empty()) {
        out.push_back({L::Separator, {}});
        out.push_back({L::Weak, "Still needed:"});
        // With 13 kinds of block remaining, ten are listed and the last line reads "… +3 more";
        // with ten or fewer that line is left out.
        const std::size_t shown = std::min(panel.remaining.size(), GUIDE_MATERIAL_LINES);
        for (std::size_t i = 0; i < shown; ++i)
            out.push_back({L::Plain, fmt::format("  {}× {}", panel.remaining[i].second,
                                                 morvatel::item_name(Item::block(panel.remaining[i].first), blocks))});
        if (panel.remaining.size() > shown)
            out.push_back({L::Weak, fmt::format("  … +{} more", panel.remaining.size() - shown)});
    } else {
        // Decided by the empty remaining list, not by the missing count above.
        out.push_back({L::Complete, "Complete! ✓"});
    }
    out.push_back({L::Weak, "/buildguide off to clear"});
    return out;
}

void draw_build_guide_panel(GuiIntegration& gui, const Viewport& vp, const GuidePanel& panel,
                            const BlockRegistry& blocks) {
    ui::set_gui(&gui);
    const Points a = points_of(vp);
    ImGui::SetNextWindowPos(ImVec2(a.x + 8, a.y + 84), ImGuiCond_Always);
    // At least 220 wide; the huge upper bound leaves auto-resize free to grow with long names.
    ImGui::SetNextWindowSizeConstraints(ImVec2(220, 0), ImVec2(1e6f, 1e6f));
    ImGui::Begin("##build_guide_panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // The theme's text colours are floats from 0 to 1, while Rgb takes bytes. Scaling by 255 and
    // casting drops the fraction, so 0.5 becomes 127. The theme's alpha is not carried over.
    const ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const ImVec4 plain = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const ui::Rgb weak_rgb{static_cast<std::uint8_t>(weak.x * 255), static_cast<std::uint8_t>(weak.y * 255),
                           static_cast<std::uint8_t>(weak.z * 255)};
    const ui::Rgb plain_rgb{static_cast<std::uint8_t>(plain.x * 255), static_cast<std::uint8_t>(plain.y * 255),
                            static_cast<std::uint8_t>(plain.z * 255)};
    const float size = ImGui::GetFontSize();
    for (const GuideLine& l : build_guide_panel_lines(panel, blocks)) {
        switch (l.look) {
        case GuideLine::Look::Title: ui::text(l.text, size, plain_rgb, true); break;
        case GuideLine::Look::Plain: ui::text(l.text, size, plain_rgb); break;
        case GuideLine::Look::Layer: ui::text(l.text, size, {170, 200, 255}); break;
        case GuideLine::Look::Separator: ImGui::Separator(); break;
        case GuideLine::Look::Weak: ui::text(l.text, size, weak_rgb); break;
        case GuideLine::Look::Complete: ui::text(l.text, size, {144, 238, 144}); break;
        }
    }
    ImGui::End();
}

}  // namespace morvatel::hud_ui
