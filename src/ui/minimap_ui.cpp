/*
 * Draws a square map in the top-right of a player's view, with waypoint pins and a facing arrow
 * laid over a texture the caller supplies. draw_minimap converts the viewport to points, gets the
 * square from minimap_geometry and hands that same geometry to minimap_pin, so picture and pins
 * share one centre. The layout functions are plain arithmetic and need no ImGui frame; only
 * draw_minimap does.
 */
#include "ui/minimap_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/hud_pieces.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::hud_ui {

namespace {
constexpr float SIDE = 148.0f;
constexpr float TEXELS = 160.0f;
}  // namespace

MinimapGeometry minimap_geometry(const Rect& v) {
    MinimapGeometry g;
    g.square = {v.x + v.w - SIDE - 8, v.y + 8, SIDE, SIDE};
    g.cx = g.square.x + SIDE / 2;
    g.cy = g.square.y + SIDE / 2;
    return g;
}

std::optional<std::array<float, 2>> minimap_pin(const MinimapGeometry& g, std::array<float, 3> player,
                                                 const BlockPos& pin, float zoom) {
    // One texel covers 148 / 160 = 0.925 points, and a larger zoom fits more world into the
    // square. At zoom 1 a waypoint 40 blocks along x lands 37 points right of the centre; at zoom
    // 2 it lands 18.5 points away.
    const float k = SIDE / TEXELS;
    float px = g.cx + (static_cast<float>(pin.x) - player[0]) / zoom * k;
    float py = g.cy + (static_cast<float>(pin.z) - player[2]) / zoom * k;
    const Rect& s = g.square;
    // The negated inside test also rejects NaN, which 0 / 0 gives when zoom is 0.
    if (!(px >= s.x && px <= s.x + s.w && py >= s.y && py <= s.y + s.h)) return std::nullopt;
    return std::array<float, 2>{px, py};
}

std::array<std::array<float, 2>, 3> facing_arrow(float cx, float cy, float yaw) {
    // At yaw 0 the tip is 8 points above the centre; at a quarter turn it points left, so a
    // growing yaw turns the arrow anticlockwise.
    float s = std::sin(yaw), c = std::cos(yaw);
    return {{{cx - 8 * s, cy - 8 * c}, {cx + 5 * s + 5 * c, cy + 5 * c - 5 * s}, {cx + 5 * s - 5 * c, cy + 5 * c + 5 * s}}};
}

void draw_minimap(GuiIntegration& gui, const Viewport& vp, std::size_t player, void* texture,
                  std::array<float, 3> position, const std::vector<Waypoint>& waypoints, float yaw, float zoom) {
    if (!texture) return;
    ui::set_gui(&gui);
    MinimapGeometry g = minimap_geometry(to_points(vp, std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f)));
    const Rect& s = g.square;
    ImGui::SetNextWindowPos(ImVec2(s.x, s.y));
    ImGui::SetNextWindowSize(ImVec2(s.w, s.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The player index keeps each player's window apart, since ImGui merges windows of the same
    // name.
    std::string id = fmt::format("##minimap_{}", player);
    if (ImGui::Begin(id.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav)) {
        // Over the other corner panels (the reserve gauge shares the corner).
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImVec2 a(s.x, s.y), b(s.x + s.w, s.y + s.h);
        dl->AddRectFilled(a, b, IM_COL32(20, 22, 28, 200), 4);
        dl->AddImage(texture, a, b);
        dl->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), IM_COL32(30, 30, 30, 255), 4, 0, 2.0f);
        for (const Waypoint& w : waypoints) {
            auto at = minimap_pin(g, position, w.pos, zoom);
            if (!at) continue;
            ImVec2 c((*at)[0], (*at)[1]);
            dl->AddCircleFilled(c, 3.5f, IM_COL32(w.colour[0], w.colour[1], w.colour[2], 255));
            dl->AddCircle(c, 3.5f, IM_COL32(0, 0, 0, 255), 0, 1.0f);
        }
        // Drawn after the pins so that a nearby waypoint cannot cover the arrow.
        auto tri = facing_arrow(g.cx, g.cy, yaw);
        ImVec2 p0(tri[0][0], tri[0][1]), p1(tri[1][0], tri[1][1]), p2(tri[2][0], tri[2][1]);
        dl->AddTriangleFilled(p0, p1, p2, IM_COL32_WHITE);
        dl->AddTriangle(p0, p1, p2, IM_COL32(0, 0, 0, 255), 1.0f);
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace morvatel::hud_ui
