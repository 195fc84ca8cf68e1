#include "entities/genetics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/hash.hpp"

namespace morvatel {

namespace {
std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(mix64(v)); }
float fraction(std::uint64_t v) { return static_cast<float>(low32(v)) * 0x1p-32f; }

std::int32_t truncate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::uint8_t trait(std::uint64_t e, std::uint64_t k) {
    std::uint32_t v = 128 - 30 + low32(e ^ k) % 61;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}
}  // namespace

Genetics Genetics::wild(std::uint32_t seed) {
    const std::uint64_t e = std::uint64_t{seed} * 0x9e3779b97f4a7c15ull;
    Genetics g;
    g.scale = std::clamp(1.0f + (fraction(e ^ 0xbf58476d1ce4e5b9ull) - 0.5f) * 2.0f * 0.12f, 0.8f, 1.2f);
    constexpr std::uint64_t TINT_KEYS[3] = {0x7eb08eda39c9cb72ull, 0x3e08d64756aeb12bull, 0xfd611db4739396e4ull};
    for (std::size_t i = 0; i < 3; ++i) g.tint[i] = static_cast<std::uint8_t>(235 + low32(e ^ TINT_KEYS[i]) % 21);
    g.yield_trait = trait(e, 0xbcb9652190787c9dull);
    g.trait_b = trait(e, 0x7c11ac8ead5d6256ull);
    return g;
}

std::uint32_t genetics_spawn_seed(float x, float y, float z) {
    auto X = static_cast<std::uint32_t>(truncate_i32(x));
    auto Y = static_cast<std::uint32_t>(truncate_i32(y));
    auto Z = static_cast<std::uint32_t>(truncate_i32(z));
    return (X * 2654435761u) ^ (Y * 40503u) ^ (Z * 73856093u);
}

}  // namespace morvatel
