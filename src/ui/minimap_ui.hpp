// The minimap square in the top-right corner of the first player's view.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "ui/hud_ui.hpp"
#include "world/world_records.hpp"

namespace morvatel::hud_ui {

struct MinimapGeometry {
    Rect square;  // 148 points, 8 in from the top-right corner
    float cx = 0, cy = 0;
};
MinimapGeometry minimap_geometry(const Rect& view_points);
// Where a waypoint sits on the square, or none when it falls outside (edges count as inside).
std::optional<std::array<float, 2>> minimap_pin(const MinimapGeometry& g, std::array<float, 3> player,
                                                 const BlockPos& pin, float zoom);
// The facing arrow's three corners.
std::array<std::array<float, 2>, 3> facing_arrow(float cx, float cy, float yaw);

void draw_minimap(GuiIntegration& gui, const Viewport& vp, std::size_t player, void* texture,
                  std::array<float, 3> position, const std::vector<Waypoint>& waypoints, float yaw, float zoom);

}  // namespace morvatel::hud_ui
