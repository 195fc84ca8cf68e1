// Where a skin texel lies on a drawn figure: tests aim at it to check that
// picking finds the texel that was painted there.
#pragma once

#include <array>
#include <cstdint>

#include "common/vertex.hpp"

namespace morvatel::testing {

// The centre of texel (tx, ty) of a 64x64 skin on the quad whose first three
// corners are a, b and c; u runs b->a and v runs c->b (the inverse of the
// quad's bilinear uv).
inline std::array<float, 3> texel_centre_on_quad(const Vertex& a, const Vertex& b, const Vertex& c, std::int32_t tx,
                                                 std::int32_t ty) {
    const float u = (tx + 0.5f) / 64.0f, w = (ty + 0.5f) / 64.0f;
    const float fu = (u - b.uv[0]) / (a.uv[0] - b.uv[0]);
    const float fv = (w - c.uv[1]) / (b.uv[1] - c.uv[1]);
    std::array<float, 3> p{};
    for (int k = 0; k < 3; ++k)
        p[k] = c.position[k] + (b.position[k] - c.position[k]) * fv + (a.position[k] - b.position[k]) * fu;
    return p;
}

}  // namespace morvatel::testing
