// The texture-key table: the base texture layers in their fixed order. A key's
// index is its layer in the block texture array; design layers follow from 506.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvatel {

inline constexpr std::uint32_t TEXTURE_KEY_COUNT = 506;

extern const std::array<std::string_view, TEXTURE_KEY_COUNT> TEXTURE_KEYS;

// Exact, case-sensitive lookup; the first equal entry wins.
std::optional<std::uint32_t> texture_layer_of(std::string_view key);

}  // namespace morvatel
