#include "ui/village_badge.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::hud_ui {
namespace {

struct Tier {
    const char* name;
    std::array<std::uint8_t, 3> colour;
};

Tier tier_of(std::int16_t s) {
    if (s < -49) return {"Hostile", {200, 80, 80}};
    if (s < -9) return {"Wary", {200, 160, 80}};
    if (s < 10) return {"Neutral", {180, 180, 200}};
    if (s < 50) return {"Friendly", {150, 200, 120}};
    return {"Beloved", {220, 200, 120}};
}

}  // namespace

std::optional<VillageBadge> village_badge(const std::array<float, 3>& position,
                                          const std::map<GridCell, BlockPos>& villages, const VillageScores& scores) {
    const GridCell* best = nullptr;
    float best_d = 0;
    for (const auto& [cell, centre] : villages) {
        const float dx = static_cast<float>(centre.x) - position[0];
        const float dy = static_cast<float>(centre.y) - position[1];
        const float dz = static_cast<float>(centre.z) - position[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(d <= VILLAGE_BADGE_RANGE)) continue;
        if (!best || d < best_d) best = &cell, best_d = d;
    }
    if (!best) return std::nullopt;
    const auto found = scores.find(*best);
    const std::int16_t score = found == scores.end() ? 0 : found->second;
    const Tier t = tier_of(score);
    return VillageBadge{*best, fmt::format("Village ({}, {})", best->x, best->z),
                        fmt::format("{}  ({}{})", t.name, score > 0 ? "+" : "", score), t.colour};
}

namespace {

struct BadgeBox {
    float x, y, k;
};

BadgeBox badge_box(const Viewport& vp) {
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float x = static_cast<float>(vp.x) / p, y = static_cast<float>(vp.y) / p;
    const float w = static_cast<float>(vp.width) / p, h = static_cast<float>(vp.height) / p;
    const float k = w < 720.0f ? 0.75f : 1.0f;
    return {x + 12 * k, y + h - 132 * k, k};
}

}  // namespace

std::optional<float> village_badge_top(const Viewport& vp, const std::array<float, 3>& position,
                                       const std::map<GridCell, BlockPos>& villages, const VillageScores& scores) {
    if (!village_badge(position, villages, scores)) return std::nullopt;
    return badge_box(vp).y;
}

void draw_village_reputation(GuiIntegration& gui, const Viewport& vp, std::uint64_t salt,
                             const std::array<float, 3>& position, const std::map<GridCell, BlockPos>& villages,
                             const VillageScores& scores) {
    const auto badge = village_badge(position, villages, scores);
    if (!badge) return;
    ui::set_gui(&gui);
    const BadgeBox box = badge_box(vp);
    const float k = box.k;
    const ImVec2 at(box.x, box.y);
    const ImVec2 size(180 * k, 42 * k);
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    constexpr ImGuiWindowFlags FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin(fmt::format("##village_reputation_{}", salt).c_str(), nullptr, FLAGS)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + size.x, at.y + size.y);
        dl->AddRectFilled(at, end, IM_COL32(20, 20, 28, 180), 4);
        dl->AddRect(at, end, IM_COL32(60, 60, 80, 150), 4, 0, 1);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 4));
        ui::text(badge->title, 11 * k, {170, 170, 200});
        ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 20));
        ui::text(badge->line, 14 * k, {badge->colour[0], badge->colour[1], badge->colour[2]});
    }
    ImGui::End();
}

}  // namespace morvatel::hud_ui
