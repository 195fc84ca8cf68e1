/*
 * Derives animal traits purely by hashing, so equal inputs give equal animals. A seed is
 * multiplied out to 64 bits, then combined with a different key for each trait and mixed, which
 * lets one seed supply several values. Spawn points become seeds for wild animals, while breeding
 * takes each gene from one parent and adds a small drift.
 */
#include "entities/genetics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/hash.hpp"

namespace morvatel {

namespace {
std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(mix64(v)); }
float fraction(std::uint64_t v) { return static_cast<float>(low32(v)) * 0x1p-32f; }

// Casting a NaN or out-of-range float to an integer is undefined behaviour, so those become 0 or
// the nearest limit.
std::int32_t truncate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Gives 98 to 158, centred on 128: a remainder of 0 gives 98, and 60 gives 158.
std::uint8_t trait(std::uint64_t e, std::uint64_t k) {
    std::uint32_t v = 128 - 30 + low32(e ^ k) % 61;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}
}  // namespace

Genetics Genetics::wild(std::uint32_t seed) {
    const std::uint64_t e = std::uint64_t{seed} * 0x9e3779b97f4a7c15ull;
    Genetics g;
    // The spread is 0.12 either way, so wild scales lie between 0.88 and 1.12. Drift over
    // generations can go on to the clamp limits.
    g.scale = std::clamp(1.0f + (fraction(e ^ 0xbf58476d1ce4e5b9ull) - 0.5f) * 2.0f * 0.12f, 0.8f, 1.2f);
    constexpr std::uint64_t TINT_KEYS[3] = {0x7eb08eda39c9cb72ull, 0x3e08d64756aeb12bull, 0xfd611db4739396e4ull};
    for (std::size_t i = 0; i < 3; ++i) g.tint[i] = static_cast<std::uint8_t>(235 + low32(e ^ TINT_KEYS[i]) % 21);
    g.yield_trait = trait(e, 0xbcb9652190787c9dull);
    g.trait_b = trait(e, 0x7c11ac8ead5d6256ull);
    return g;
}

namespace genetics {

namespace {
// One parent's gene by the chooser's low bit, then a drift of -spread..+spread.
std::uint8_t inherit(std::uint8_t a, std::uint8_t b, std::uint64_t e, std::uint64_t pick, std::uint64_t drift,
                     std::int32_t spread) {
    const std::int32_t base = (mix64(e ^ pick) & 1) ? b : a;
    // With spread 10 the remainder runs from 0 to 20, so d is -10 to 10. The sum is taken in 32
    // bits, so 250 + 10 clamps to 255 instead of wrapping.
    const std::int32_t d = static_cast<std::int32_t>(low32(e ^ drift) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    return static_cast<std::uint8_t>(std::clamp(base + d, 0, 255));
}
}  // namespace

Genetics breed(const Genetics& a, const Genetics& b, std::uint32_t seed) {
    const std::uint64_t e = std::uint64_t{seed} * 0x9e3779b97f4a7c15ull;
    Genetics g;
    const float scale = (mix64(e ^ 0xbf58476d1ce4e5b9ull) & 1) ? b.scale : a.scale;
    g.scale = std::clamp(scale + (fraction(e ^ 0x7972ca4320f0f93aull) - 0.5f) * 2.0f * 0.04f, 0.8f, 1.2f);
    g.tint[0] = inherit(a.tint[0], b.tint[0], e, 0xfd611db4739396e4ull, 0xf2e5948641e1f274ull, 10);
    g.tint[1] = inherit(a.tint[1], b.tint[1], e, 0xbcb9652190787c9dull, 0xb23ddbf35ec6d82dull, 10);
    g.tint[2] = inherit(a.tint[2], b.tint[2], e, 0x7c11ac8ead5d6256ull, 0x719623607babbde6ull, 10);
    g.yield_trait = inherit(a.yield_trait, b.yield_trait, e, 0x7eb08eda39c9cb72ull, 0x38cb11b03dd5def3ull, 12);
    g.trait_b = inherit(a.trait_b, b.trait_b, e, 0x3e08d64756aeb12bull, 0xf823591d5abac4acull, 12);
    return g;
}

}  // namespace genetics

std::uint32_t genetics_spawn_seed(float x, float y, float z) {
    // Truncation is toward zero, so 0.5 and -0.5 give the same seed. Unsigned products wrap, which
    // keeps large coordinates well defined.
    auto X = static_cast<std::uint32_t>(truncate_i32(x));
    auto Y = static_cast<std::uint32_t>(truncate_i32(y));
    auto Z = static_cast<std::uint32_t>(truncate_i32(z));
    return (X * 2654435761u) ^ (Y * 40503u) ^ (Z * 73856093u);
}

}  // namespace morvatel
