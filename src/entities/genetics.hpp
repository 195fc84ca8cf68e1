// Inherited traits of breedable animals; not saved.
#pragma once

#include <array>
#include <cstdint>

namespace morvatel {

struct Genetics {
    float scale = 1.0f;  // within [0.8, 1.2]
    std::array<std::uint8_t, 3> tint{255, 255, 255};
    std::uint8_t yield_trait = 128;
    std::uint8_t trait_b = 128;

    static Genetics wild(std::uint32_t seed);
    bool operator==(const Genetics&) const = default;
};

namespace genetics {
// A child's traits: each gene from one parent, drifted a little.
Genetics breed(const Genetics& a, const Genetics& b, std::uint32_t seed);
}  // namespace genetics

// The seed of wild traits from a spawn point: equal truncated points, equal traits.
std::uint32_t genetics_spawn_seed(float x, float y, float z);

}  // namespace morvatel
