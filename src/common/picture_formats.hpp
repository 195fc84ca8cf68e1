// Which picture formats outside files may come in. The picture reader the game
// links knows many more, and some of its rarer readers run off the end of a
// damaged file, so outside bytes reach it only as PNG or JPEG, told apart by
// their first bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace morvatel::picture_formats {

inline bool is_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= SIGNATURE.size() && std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin());
}

// Start of image, then any marker.
inline bool is_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The formats outside pictures may be in.
inline bool accepted(std::span<const std::uint8_t> bytes) { return is_png(bytes) || is_jpeg(bytes); }

}  // namespace morvatel::picture_formats
