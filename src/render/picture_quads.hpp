// The geometry of pictures placed in the world: one textured quad each, hung
// flat on a wall or standing and turned about the vertical toward the viewer.
#pragma once

#include <array>

#include "common/vertex.hpp"

namespace morvatel {

struct PictureQuadShape {
    std::array<Vertex, 4> vertices{};
    std::array<float, 3> bounds_min{}, bounds_max{};
};

inline constexpr std::array<std::uint32_t, 6> PICTURE_QUAD_INDICES = {0, 1, 2, 0, 2, 3};

// v scaled to length 1, or zero when that is not a finite positive scale.
std::array<float, 3> unit_or_zero(std::array<float, 3> v);

// A quad `height` high and height × aspect wide about `centre`, spanned by the
// unit `right` and the vertical; uv (0, 0) at the top left.
PictureQuadShape picture_quad(std::array<float, 3> centre, std::array<float, 3> normal, std::array<float, 3> right,
                              float height, float aspect);
// Hung on a wall, looking along `facing` (any length); facing straight up or
// down gives no right vector and the quad collapses to a vertical line.
PictureQuadShape painting_quad(std::array<float, 3> centre, std::array<float, 3> facing, float height, float aspect);
// Standing, turned so it faces `viewer` across the ground plane; a viewer
// right above or below leaves it facing +Z.
PictureQuadShape billboard_quad(std::array<float, 3> centre, std::array<float, 3> viewer, float height, float aspect);

}  // namespace morvatel
