// Drawing helpers shared by the generators and the layer recipes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "textures/texture_gen.hpp"

namespace morvatel::texture_gen {

// One texel as a recipe computes it, before the store clamps it to bytes.
// The default is the untouched texel: transparent black.
struct Texel {
    int r = 0, g = 0, b = 0, a = 0;
};

constexpr Texel rgb(int r, int g, int b) { return {r, g, b, 255}; }
constexpr Texel grey(int v) { return {v, v, v, 255}; }
// Adds one offset to all three channels; alpha is kept.
constexpr Texel plus(Texel t, int o) { return {t.r + o, t.g + o, t.b + o, t.a}; }
constexpr Texel unpack(std::uint32_t packed) {
    return rgb(static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
               static_cast<int>((packed >> 16) & 0xFF));
}

constexpr std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

inline void put(Layer& layer, int x, int y, Texel t) {
    std::uint8_t* p = layer.data() + 4 * (16 * y + x);
    p[0] = clamp8(t.r);
    p[1] = clamp8(t.g);
    p[2] = clamp8(t.b);
    p[3] = clamp8(t.a);
}

inline Texel get(const Layer& layer, int x, int y) {
    const std::uint8_t* p = layer.data() + 4 * (16 * y + x);
    return {p[0], p[1], p[2], p[3]};
}

// Builds a layer by asking `f(x, y)` for every texel.
template <class F>
Layer paint(F&& f) {
    Layer layer(LAYER_BYTES, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) put(layer, x, y, f(x, y));
    return layer;
}

inline std::uint32_t h(std::uint32_t seed_id, int x, int y) {
    return texel_hash(seed_id, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}
inline std::uint32_t hx(std::uint32_t seed_id, int x, int y) {
    return texel_hash_xor(seed_id, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}
// The remainder as a signed int, so offsets like h % 21 - 10 go negative.
constexpr int mod(std::uint32_t hash, std::uint32_t m) { return static_cast<int>(hash % m); }

constexpr bool in_rect(int x, int y, int x0, int x1, int y0, int y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}
constexpr bool on_ring(int x, int y) { return x == 0 || y == 0 || x == 15 || y == 15; }

// Recipes of layers 0–458, each the layer of that key index.
Layer recipe_layer(std::uint32_t index);

}  // namespace morvatel::texture_gen
