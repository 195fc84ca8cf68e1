/*
 * Draws the full map and turns the player's input into a MapAction for the caller. Nothing is
 * applied here: centre, zoom and waypoints come in as arguments, and panning, zooming, removing or
 * teleporting go back as requests. Three units meet in the arithmetic: window points, map texels
 * and world blocks, with zoom in blocks per texel. Markers are placed through map_point, which
 * uses the same scale as dragging, so the two must change together.
 */
#include "ui/map_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::map_ui {

// A 1280 by 720 window gives min(1024, 432) = 432; small windows get 220.
float map_side(float w, float h) { return std::max(std::min(0.8f * w, 0.6f * h), 220.0f); }

// k is points per texel. With g = 512 and zoom 2, a position 100 blocks east of the centre lands
// 50 points right of cx. Larger z is further down.
std::optional<std::array<float, 2>> map_point(float g, float cx, float cy, float x, float z, float centre_x,
                                              float centre_z, float zoom) {
    float k = g / static_cast<float>(MAP_TEXELS);
    float px = cx + (x - centre_x) / zoom * k, py = cy + (z - centre_z) / zoom * k;
    float h = g / 2;
    // Written as a negated test so that NaN coordinates also count as outside; points exactly on
    // the edge are inside.
    if (!(px >= cx - h && px <= cx + h && py >= cy - h && py <= cy + h)) return std::nullopt;
    return std::array<float, 2>{px, py};
}

std::string waypoint_label(const Waypoint& w) {
    return fmt::format("{} {}", w.kind == WaypointKind::DeathMarker ? "💀" : "📌", w.name);
}

MapAction draw_map_screen(GuiIntegration& gui, void* texture, std::array<float, 3> player,
                          const std::vector<Waypoint>& waypoints, float window_w, float window_h, float centre_x,
                          float centre_z, float zoom, bool creative) {
    ui::set_gui(&gui);
    MapAction act;
    // The window size arrives in framebuffer pixels while ImGui lays out in points: 2560 at scale
    // 2 becomes 1280.
    float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    float wp = window_w / p, hp = window_h / p;
    float g = map_side(wp, hp);
    float k = g / static_cast<float>(MAP_TEXELS);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(wp, hp));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 180 / 255.f));
    ImGui::Begin("##map_backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos(ImVec2(wp / 2, hp / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ui::note_text("Map");
    if (ImGui::Begin("Map", nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize)) {
        // Repeated each frame so that the map stays above the backdrop.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + g, a.y + g);
        ImGui::InvisibleButton("##map_square", ImVec2(g, g));
        bool hovered = ImGui::IsItemHovered();
        // Measured from where the button went down, not from the last frame's
        // pointer: a pointer that jumped while no button was held must not fling
        // the map on the first frame of a drag.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
            ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
            // Resetting makes each frame's delta only the movement since the last one; otherwise
            // the whole drag would be added again every frame.
            ImGui::ResetMouseDragDelta(ImGuiMouseButton_Left);
            // Subtracted so the terrain follows the pointer: at k = 1 and zoom 3, dragging 10
            // points right moves the centre 30 blocks towards lower x.
            act.pan[0] -= d.x * zoom / k;
            act.pan[1] -= d.y * zoom / k;
        }
        if (hovered) {
            float wheel = ImGui::GetIO().MouseWheel;
            // The two factors are reciprocals, so one notch in and one out restore the zoom.
            if (wheel > 0) act.zoom_factor *= 0.9f;
            else if (wheel < 0) act.zoom_factor *= 1.1111112f;
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, b, IM_COL32(18, 20, 26, 255), 4);
        if (texture) dl->AddImage(texture, a, b);
        // Inset by half the line width, keeping the border inside the square.
        dl->AddRect(ImVec2(a.x + 0.75f, a.y + 0.75f), ImVec2(b.x - 0.75f, b.y - 0.75f), IM_COL32(60, 60, 60, 255), 4, 0,
                    1.5f);
        float cx = a.x + g / 2, cy = a.y + g / 2;
        if (auto at = map_point(g, cx, cy, player[0], player[2], centre_x, centre_z, zoom)) {
            dl->AddCircleFilled(ImVec2((*at)[0], (*at)[1]), 4, IM_COL32_WHITE);
            dl->AddCircle(ImVec2((*at)[0], (*at)[1]), 4, IM_COL32(0, 0, 0, 255), 0, 1.0f);
        }
        ImFont* small = gui.font(FontFace::Regular, 11);
        for (const Waypoint& w : waypoints) {
            auto at = map_point(g, cx, cy, static_cast<float>(w.pos.x), static_cast<float>(w.pos.z), centre_x, centre_z,
                                zoom);
            // Off the square it gets no marker, but it still appears in the list beside the map.
            if (!at) continue;
            ImVec2 c((*at)[0], (*at)[1]);
            dl->AddCircleFilled(c, 4, IM_COL32(w.colour[0], w.colour[1], w.colour[2], 255));
            dl->AddCircle(c, 4, IM_COL32(0, 0, 0, 255), 0, 1.0f);
            std::string name = ui::displayable(w.name);
            ImVec2 sz = small->CalcTextSizeA(11, 1e9f, 0, name.c_str());
            dl->AddText(small, 11, ImVec2(c.x + 6, c.y - 6 - sz.y), IM_COL32_WHITE, name.c_str());
        }

        // Draw-list calls do not move the layout cursor, so this continues to the right of the
        // invisible button.
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(190, 0));
        ui::text(fmt::format("Centre: {:.0f}, {:.0f}", centre_x, centre_z), 14, {220, 220, 220});
        ui::text(fmt::format("Zoom: {:.1f} blocks/px", zoom), 14, {220, 220, 220});
        ui::ButtonLook look;
        look.text = {220, 220, 220};
        look.focus_ring = false;
        if (ui::button("−", look)) act.zoom_factor *= 1.25f;
        ImGui::SameLine();
        if (ui::button("+", look)) act.zoom_factor *= 0.8f;
        ImGui::SameLine();
        // Replaces any drag from this frame: with the player at 100 and the centre at 40, pan
        // becomes 60.
        if (ui::button("Recentre", look)) act.pan = {player[0] - centre_x, player[2] - centre_z};
        if (ui::button("📍 Pin map centre", look)) act.pin_centre = true;
        ImGui::Separator();
        ui::text("Waypoints", 14, {220, 220, 220}, true);
        ImGui::BeginChild("##waypoints", ImVec2(190, std::max(g - 140, 80.0f)));
        if (waypoints.empty()) ui::text("none yet", 13, {140, 140, 150});
        for (const Waypoint& w : waypoints) {
            // The row buttons share their labels, so the waypoint id keeps them apart.
            ImGui::PushID(static_cast<int>(w.id));
            ui::text(waypoint_label(w), 13, {220, 220, 220});
            ImGui::SameLine();
            if (ui::button("✕", look)) act.remove = w.id;
            if (creative) {
                ImGui::SameLine();
                if (ui::button("TP", look)) act.teleport = w.id;
            }
            ImGui::PopID();
        }
        ImGui::EndChild();
        ImGui::Separator();
        if (ui::button("Close (M)", look)) act.close = true;
        ImGui::EndGroup();
    }
    // End must be called even when Begin returned false, so it stands outside the block.
    ImGui::End();
    return act;
}

}  // namespace morvatel::map_ui
