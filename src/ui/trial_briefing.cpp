#include "ui/trial_briefing.hpp"

#include <cmath>
#include <imgui.h>

#include <fmt/format.h>

namespace morvatel {

namespace trials {

const std::vector<RaceCourse>& race_courses() {
    static const std::vector<RaceCourse> courses = {
        {"sprint", "The Sprint", {0, 0}, {0, 60}},
        {"cross-country", "Cross Country", {0, 0}, {200, 100}},
        {"marathon", "Marathon", {0, 0}, {700, 700}},
    };
    return courses;
}

const RaceCourse* race_for_key(std::string_view key) {
    constexpr std::string_view PREFIX = "race:";
    if (!key.starts_with(PREFIX)) return nullptr;
    key.remove_prefix(PREFIX.size());
    for (const auto& c : race_courses())
        if (c.id == key) return &c;
    return nullptr;
}

std::uint8_t type_for_key(std::string_view key) { return race_for_key(key) ? 0 : 255; }

}  // namespace trials

namespace menu {

std::optional<ui::Rgb> trial_accent(std::uint8_t kind) {
    switch (kind) {
    case 0: return ui::Rgb{232, 86, 76};
    case 1: return ui::Rgb{232, 150, 58};
    case 2: return ui::Rgb{240, 205, 70};
    case 3: return ui::Rgb{186, 130, 224};
    case 4: return ui::Rgb{120, 200, 110};
    default: return std::nullopt;
    }
}

std::optional<TrialBriefing> trial_briefing(std::string_view key) {
    const trials::RaceCourse* race = trials::race_for_key(key);
    if (!race) return std::nullopt;
    TrialBriefing b;
    b.key = std::string(key);
    b.title = std::string(race->title);
    b.kind = trials::type_for_key(key);
    b.accent = trial_accent(b.kind);
    const double dx = race->finish[0] - race->start[0], dz = race->finish[1] - race->start[1];
    b.task_lines = {
        fmt::format("Run ~{} blocks to the bright finish beacon.", static_cast<long long>(std::llround(std::hypot(dx, dz)))),
        "Beat your best time — you race the ghost of your last run.",
    };
    return b;
}

std::optional<MenuAction> draw_trial_info_modal(const TrialBriefing& briefing, bool& back) {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    // A dimmed lobby behind, so the briefing reads as the one thing open.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 170 / 255.f));
    ImGui::Begin("##trial_overlay", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Raised over the lobby here; the panel raises itself over this next.
    ImGui::SetWindowFocus();
    ImGui::End();
    ImGui::PopStyleColor();
    const ui::Rgb accent = briefing.accent.value_or(ui::Rgb{170, 170, 190});
    const float width = std::min(420.0f, vp->Size.x - 40.0f);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(24 / 255.f, 27 / 255.f, 36 / 255.f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(accent.r / 255.f, accent.g / 255.f, accent.b / 255.f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 22));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2);
    ImGui::Begin("##trial_briefing", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFocus();
    ImGui::Dummy(ImVec2(width - 48, 0));
    ui::text("RACE", 11, accent, true);
    ui::text(briefing.title, 22, {235, 235, 240}, true);
    ui::text(briefing.key, 11, {110, 115, 130});
    ui::space(10);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 48);
    for (const auto& line : briefing.task_lines) {
        ui::text(fmt::format("•  {}", line), 14, {200, 204, 214});
        ui::space(4);
    }
    ImGui::PopTextWrapPos();
    ui::space(12);
    ui::ButtonLook look;
    look.text = {230, 230, 235};
    look.fill = {50, 54, 72};
    look.min_w = 96;
    look.min_h = 30;
    if (ui::button("Back", look)) back = true;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) back = true;
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return std::nullopt;
}

void run_trial_briefing(MenuState& s, MenuAction& action) {
    if (!s.trial_info) return;
    auto briefing = trial_briefing(*s.trial_info);
    if (!briefing) {
        s.trial_info.reset();
        return;
    }
    bool back = false;
    if (auto handed = draw_trial_info_modal(*briefing, back)) action = std::move(*handed);
    if (back) s.trial_info.reset();
}

}  // namespace menu

}  // namespace morvatel
