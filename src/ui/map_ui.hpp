// The full map: a dimmed backdrop and a window with the explored terrain around
// a movable centre, the player, the waypoints and the map's controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "world/world_records.hpp"

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::map_ui {

inline constexpr std::uint32_t MAP_TEXELS = 512;

struct MapView {
    bool open = false;
    bool needs_redraw = false;
    float centre_x = 0, centre_z = 0;
    float zoom = 3.0f;  // blocks per texel, 1..12
};

struct MapAction {
    std::optional<std::uint32_t> teleport;
    std::optional<std::uint32_t> remove;
    float zoom_factor = 1.0f;
    std::array<float, 2> pan{};
    bool close = false;
    bool pin_centre = false;
};

// Side of the map square for a window in points.
float map_side(float width_points, float height_points);
// Where a world position is drawn on a square of side g centred at (cx, cy), or
// none outside it.
std::optional<std::array<float, 2>> map_point(float g, float cx, float cy, float x, float z, float centre_x,
                                              float centre_z, float zoom);
// The rows of the waypoint list: label, and whether "TP" is offered.
std::string waypoint_label(const Waypoint& w);

MapAction draw_map_screen(GuiIntegration& gui, void* texture, std::array<float, 3> player,
                          const std::vector<Waypoint>& waypoints, float window_w, float window_h, float centre_x,
                          float centre_z, float zoom, bool creative);

}  // namespace morvatel::map_ui
