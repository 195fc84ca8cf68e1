// The vertex every drawn triangle is made of: terrain, entities, models. It is
// copied to the GPU unchanged, so size and field order are a contract with the
// shaders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvatel {

struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::uint32_t tex_layer = 0;
    std::array<float, 2> uv{};
    float light = 0;
    float sky_light = 0;
};
static_assert(sizeof(Vertex) == 44);
static_assert(offsetof(Vertex, tex_layer) == 24 && offsetof(Vertex, uv) == 28 && offsetof(Vertex, sky_light) == 40);

}  // namespace morvatel
