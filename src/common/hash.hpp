// Stateless position hashes shared by terrain, trees and structures. Every
// machine must compute the same values: wrapping integer arithmetic only.
#pragma once

#include <bit>
#include <cstdint>

namespace morvatel {

constexpr std::uint32_t mix32(std::uint32_t v) {
    v ^= v >> 13;
    v *= 1274126177u;
    v ^= v >> 16;
    return v;
}

constexpr std::uint64_t mix64_tail(std::uint64_t u) {
    u *= 0xbf58476d1ce4e5b9ull;
    u ^= u >> 27;
    u *= 0x94d049bb133111ebull;
    u ^= u >> 31;
    return u;
}

// The SplitMix64 finisher.
constexpr std::uint64_t mix64(std::uint64_t u) { return mix64_tail(u ^ (u >> 30)); }

// Key of a ravine or mineshaft cell.
constexpr std::uint64_t cell_key(std::int32_t gx, std::int32_t gz, std::uint32_t seed) {
    std::uint64_t x = static_cast<std::uint64_t>(static_cast<std::int64_t>(gx));
    std::uint64_t z = static_cast<std::uint64_t>(static_cast<std::int64_t>(gz));
    std::uint64_t k = (x * 0xbf58476d1ce4e5b9ull) ^ (std::rotl(z, 32) * 0x94d049bb133111ebull) ^
                      (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ull);
    return k ^ (k >> 30);
}

// Draw number n (1, 2, 3 ...) of a cell.
constexpr std::uint32_t cell_hash(std::uint64_t key, std::uint64_t n) {
    return static_cast<std::uint32_t>(mix64_tail(key ^ n));
}

}  // namespace morvatel
