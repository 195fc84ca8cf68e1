/*
 * Builds upright textured rectangles for pictures as four vertices plus their bounding box. A wall
 * picture takes its right vector from the facing direction, a billboard from the bearing to the
 * viewer, and both hand that vector to one shared builder.
 */
#include "render/picture_quads.hpp"

#include <algorithm>
#include <cmath>

namespace morvatel {

std::array<float, 3> unit_or_zero(std::array<float, 3> v) {
    // A zero vector gives an infinite inverse and an infinite one gives 0, so both return zero
    // instead of spreading NaN into the vertices.
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float inv = 1.0f / len;
    if (!std::isfinite(inv) || inv <= 0) return {0, 0, 0};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

PictureQuadShape picture_quad(std::array<float, 3> c, std::array<float, 3> normal, std::array<float, 3> right,
                              float height, float aspect) {
    const float hh = height / 2, hw = height * aspect / 2;
    const std::array<float, 3> r = {right[0] * hw, right[1] * hw, right[2] * hw};
    // Corners run bottom left, bottom right, top right, top left, the order PICTURE_QUAD_INDICES
    // expects.
    const std::array<std::array<float, 2>, 4> corner = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    const std::array<std::array<float, 2>, 4> uv = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    PictureQuadShape q;
    for (std::size_t i = 0; i < 4; ++i) {
        Vertex& v = q.vertices[i];
        for (std::size_t a = 0; a < 3; ++a) v.position[a] = c[a] + corner[i][0] * r[a];
        v.position[1] += corner[i][1] * hh;
        v.normal = normal;
        v.tex_layer = 0;
        v.uv = uv[i];
        v.light = 1.0f;
        v.sky_light = 0.0f;
    }
    q.bounds_min = q.bounds_max = q.vertices[0].position;
    for (const Vertex& v : q.vertices)
        for (std::size_t a = 0; a < 3; ++a) {
            q.bounds_min[a] = std::min(q.bounds_min[a], v.position[a]);
            q.bounds_max[a] = std::max(q.bounds_max[a], v.position[a]);
        }
    return q;
}

PictureQuadShape painting_quad(std::array<float, 3> centre, std::array<float, 3> facing, float height, float aspect) {
    // A facing of (0, 0, 1) gives right (1, 0, 0). A tilted facing tilts only the normal.
    const auto n = unit_or_zero(facing);
    return picture_quad(centre, n, unit_or_zero({n[2], 0, -n[0]}), height, aspect);
}

PictureQuadShape billboard_quad(std::array<float, 3> centre, std::array<float, 3> viewer, float height, float aspect) {
    const float dx = viewer[0] - centre[0], dz = viewer[2] - centre[2];
    // A viewer due +X gives a quarter turn: normal (1, 0, 0), right (0, 0, -1).
    const float angle = dx * dx + dz * dz < 1e-8f ? 0.0f : std::atan2(dx, dz);
    const float s = std::sin(angle), c = std::cos(angle);
    return picture_quad(centre, unit_or_zero({s, 0, c}), unit_or_zero({c, 0, -s}), height, aspect);
}

}  // namespace morvatel
