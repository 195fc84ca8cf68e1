/*
 * Turns a snapshot of server figures into text lines and shows them in a collapsible ImGui window.
 * panel_lines does the wording without touching ImGui, and draw_operator_panel rebuilds the lines
 * in each frame the window is open, drawing an empty line as a separator.
 */
#include "ui/operator_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/ui_kit.hpp"

namespace morvatel::operator_panel {

std::vector<std::string> panel_lines(const OperatorPanelView& v) {
    std::vector<std::string> out;
    out.push_back(fmt::format("{}  ({}/{} players)", v.server_name, v.players_cur, v.players_max));
    // An empty string is the separator mark, so a line meant as text must not be empty.
    out.emplace_back();
    out.push_back(fmt::format("Unique today: {}    Peak: {}    Sessions: {}", v.unique_today, v.peak_today,
                              v.total_sessions));
    out.push_back(fmt::format("Allowlist: {}    Blocklist: {}    Sign-in required: {}", v.allowlist_count,
                              v.blocklist_count, v.require_signin));
    out.push_back(fmt::format("Announcing: {}    Privacy: {}", v.announce,
                              v.privacy_level.empty() ? std::string("—") : v.privacy_level));
    out.emplace_back();
    out.push_back("Connected:");
    if (v.roster.empty()) out.push_back("  (nobody right now)");
    // A row with a handle reads "handle (npub)"; without one the npub stands alone.
    for (const auto& row : v.roster)
        out.push_back("  " + (row.handle.empty() ? row.npub : fmt::format("{} ({})", row.handle, row.npub)));
    return out;
}

void draw_operator_panel(GuiIntegration& gui, const OperatorPanelView& view, bool cursor_captured) {
    ui::set_gui(&gui);
    // FirstUseEver applies only when the window first appears, so a player who opens it keeps it
    // open.
    ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (cursor_captured) flags |= ImGuiWindowFlags_NoInputs;
    // Its title shows even while it is collapsed.
    ui::note_text("Operator Console");
    if (ImGui::Begin("Operator Console", nullptr, flags)) {
        ui::text("Operator Console", 16, {230, 200, 120}, true);
        for (const auto& line : panel_lines(view)) {
            if (line.empty())
                ImGui::Separator();
            else
                ImGui::TextUnformatted(ui::displayable(line).c_str());
        }
    }
    // ImGui needs End even when Begin returns false for a collapsed window.
    ImGui::End();
}

}  // namespace morvatel::operator_panel
