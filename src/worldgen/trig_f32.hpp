// Single-precision sine and cosine of our own: village and hideout layouts
// depend on their exact results, so every machine must compute the same
// bits, whatever its C library. Float arithmetic only, no fused multiply-add
// (the library is built with -ffp-contract=off).
#pragma once

#include <cstdint>

namespace morvatel::worldgen {

float sin_f32(float x);
float cos_f32(float x);

// Rounded half away from zero, saturating, NaN to 0.
std::int32_t round_to_i32(float v);

}  // namespace morvatel::worldgen
