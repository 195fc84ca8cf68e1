#include "ui/plan_dialogs.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "items/sign_edit.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"

namespace morvatel::plan_ui {

namespace {

constexpr ui::Rgb TITLE{230, 200, 120};
constexpr ui::Rgb SUB{170, 170, 200};
constexpr ui::Rgb DESCRIPTION{160, 160, 180};
constexpr ui::Rgb LABEL{220, 220, 220};
constexpr ui::Rgb USES{200, 200, 200};
constexpr ui::Rgb USES_LINE{180, 180, 180};
constexpr float WIDTH = 540, HEIGHT = 460;

struct LicenceChoice {
    PlanLicense licence;
    const char* label;
    const char* description;
};
constexpr std::array<LicenceChoice, 4> LICENCES{{
    {PlanLicense::CCBYSA, "CC-BY-SA (Default)", "Anyone can use or modify — must credit you and share-alike."},
    {PlanLicense::CC0, "CC-0 (Public Domain)", "Public domain. Anyone can use, modify, or sell."},
    {PlanLicense::CCBYND, "CC-BY-ND", "Anyone can build a copy — must credit you, no derivatives."},
    {PlanLicense::AllRightsReserved, "All Rights Reserved", "Your design. Others can build a Licence copy but not derive."},
}};

// Refuses a typed character once the name holds its limit.
int limit_name(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackCharFilter) return 0;
    const auto* name = static_cast<const std::string*>(data->UserData);
    return sign_ui::char_count(*name) >= PLAN_NAME_MAX_CHARS ? 1 : 0;
}

void indent(float points) {
    ImGui::SetCursorPosX(points);
}

}  // namespace

std::vector<std::pair<std::uint16_t, std::uint32_t>> material_summary(std::span<const CapturedCell> cells) {
    std::map<std::uint16_t, std::uint32_t> counts;
    for (const CapturedCell& c : cells) ++counts[c.block_id];
    std::vector<std::pair<std::uint16_t, std::uint32_t>> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

std::string material_line(std::span<const CapturedCell> cells, const BlockRegistry& names) {
    const auto summary = material_summary(cells);
    std::string out;
    const std::size_t shown = std::min<std::size_t>(summary.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += ", ";
        out += fmt::format("{}× {}", summary[i].second, item_name(Item::block(summary[i].first), names));
    }
    if (summary.size() > shown) out += fmt::format(" + {} more", summary.size() - shown);
    return out;
}

std::string clamp_plan_name(std::string_view typed) {
    std::size_t chars = 0, i = 0;
    for (; i < typed.size(); ++i) {
        // A lead byte starts a character; continuation bytes belong to the one before.
        if ((static_cast<unsigned char>(typed[i]) & 0xC0) != 0x80 && chars++ == PLAN_NAME_MAX_CHARS) break;
    }
    return std::string(typed.substr(0, i));
}

CaptureDialogResult show_capture_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                        PlanData& plan, bool has_parent, bool& mark_derivative,
                                        const std::optional<std::string>& parent_name, const BlockRegistry& names) {
    ui::set_gui(&gui);
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float x = static_cast<float>(vp.x) / p, y = static_cast<float>(vp.y) / p;
    const float w = static_cast<float>(vp.width) / p, h = static_cast<float>(vp.height) / p;

    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 180.0f / 255.0f));
    ImGui::Begin(fmt::format("##plan_capture_overlay{}", slot).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos(ImVec2(x + w / 2 - WIDTH / 2, y + h / 2 - HEIGHT / 2), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(28 / 255.0f, 30 / 255.0f, 40 / 255.0f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(180 / 255.0f, 150 / 255.0f, 80 / 255.0f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2);
    ImGui::Begin(fmt::format("##plan_capture{}", slot).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    CaptureDialogResult answer = CaptureDialogResult::Open;

    ImGui::Dummy(ImVec2(0, 14));
    indent(20);
    ui::text("📜 Plan captured", 22, TITLE, true);
    indent(20);
    ui::text(fmt::format("Footprint: {}×{}×{} • {} blocks", plan.width, plan.height, plan.depth, plan.cells.size()), 13,
             SUB);
    ImGui::Dummy(ImVec2(0, 14));

    indent(20);
    ui::text("Name:", 15, LABEL, true);
    ImGui::SameLine();
    std::array<char, PLAN_NAME_MAX_CHARS * 4 + 1> field{};
    std::copy_n(plan.name.data(), std::min(plan.name.size(), field.size() - 1), field.data());
    ImGui::SetNextItemWidth(380);
    if (ImGui::InputText("##plan_name", field.data(), field.size(), ImGuiInputTextFlags_CallbackCharFilter, limit_name,
                         &plan.name))
        plan.name = clamp_plan_name(field.data());
    ImGui::Dummy(ImVec2(0, 10));

    indent(20);
    ui::text("Licence:", 15, LABEL, true);
    for (const LicenceChoice& c : LICENCES) {
        indent(36);
        if (ImGui::RadioButton(c.label, plan.license == c.licence)) plan.license = c.licence;
        indent(62);
        ui::text(c.description, 12, DESCRIPTION);
    }
    ImGui::Dummy(ImVec2(0, 10));

    if (has_parent) {
        indent(20);
        ImGui::Checkbox(fmt::format("Mark as derivative of «{}»", parent_name.value_or("an existing plan")).c_str(),
                        &mark_derivative);
        ImGui::Dummy(ImVec2(0, 8));
    }
    indent(20);
    ui::text("Plan uses:", 13, USES);
    indent(34);
    ui::text(material_line(plan.cells, names), 12, USES_LINE);

    ImGui::Dummy(ImVec2(0, 18));
    indent((WIDTH - 276) / 2);
    if (ImGui::Button("Cancel", ImVec2(130, 34))) answer = CaptureDialogResult::Cancel;
    ImGui::SameLine(0, 16);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(80 / 255.0f, 130 / 255.0f, 80 / 255.0f, 1));
    if (ImGui::Button("Confirm", ImVec2(130, 34))) answer = CaptureDialogResult::Confirm;
    ImGui::PopStyleColor();
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return answer;
}

}  // namespace morvatel::plan_ui
