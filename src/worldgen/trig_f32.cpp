/*
 * Computes sine and cosine by folding the angle into [-π/4, π/4] and evaluating a short polynomial
 * there. reduce supplies the remainder and the octant, and the octant decides which polynomial and
 * which sign to use. Reordering the float operations can change the last bits and with them the
 * layouts.
 */
#include "worldgen/trig_f32.hpp"

#include <cmath>
#include <limits>

namespace morvatel::worldgen {

namespace {

// π/4 split in three parts so the reduction stays exact for the small
// angles layouts use.
constexpr float DP1 = 0.78515625f;
constexpr float DP2 = 2.4187564849853515625e-4f;
constexpr float DP3 = 3.77489497744594108e-8f;
constexpr float FOUR_OVER_PI = 1.27323954473516f;

float sin_poly(float x) {
    float z = x * x;
    return ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * x + x;
}

float cos_poly(float x) {
    float z = x * x;
    return ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
}

// Reduces |x| to [-π/4, π/4]; returns the octant (0..7) it came from.
std::uint32_t reduce(float& x) {
    float ax = std::fabs(x);
    auto j = static_cast<std::uint32_t>(ax * FOUR_OVER_PI);
    // Rounding odd octants up centres the remainder on zero: 1.0 gives j = 1, then 2, and a
    // remainder of about -0.571. sin_f32 then takes the cosine of that, 0.841.
    if (j & 1) ++j;
    float y = static_cast<float>(j);
    x = ((ax - y * DP1) - y * DP2) - y * DP3;
    return j & 7;
}

}  // namespace

float sin_f32(float x) {
    if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
    float sign = x < 0 ? -1.0f : 1.0f;
    float r = x;
    std::uint32_t j = reduce(r);
    if (j > 3) {
        sign = -sign;
        j -= 4;
    }
    float v = (j == 1 || j == 2) ? cos_poly(r) : sin_poly(r);
    return sign * v;
}

float cos_f32(float x) {
    if (!std::isfinite(x)) return std::numeric_limits<float>::quiet_NaN();
    float r = x;
    std::uint32_t j = reduce(r);
    float sign = 1.0f;
    if (j > 3) {
        j -= 4;
        sign = -sign;
    }
    if (j > 1) sign = -sign;
    float v = (j == 1 || j == 2) ? sin_poly(r) : cos_poly(r);
    return sign * v;
}

std::int32_t round_to_i32(float v) {
    if (std::isnan(v)) return 0;
    float r = std::round(v);
    // The range is tested before the cast, which is undefined for values that do not fit.
    // 2147483648 is exact as a float; the largest int32 is not.
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace morvatel::worldgen
