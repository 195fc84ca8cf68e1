// Which picture formats outside files may come in, told apart by their first
// bytes: PNG and JPEG, the two the picture reader decodes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morvatel::picture_formats {

// The signature, and no chunk claiming more bytes than the file holds: a
// chunk's claim would otherwise size a buffer before its bytes are seen.
inline bool is_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < SIGNATURE.size() || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin())) return false;
    // Each chunk: length, type, data, checksum.
    for (std::size_t at = SIGNATURE.size(); at + 8 <= bytes.size();) {
        const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                   std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length > bytes.size() - at - 8) return false;
        at += 12 + length;
    }
    return true;
}

// Start of image, then any marker.
inline bool is_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The formats outside pictures may be in.
inline bool accepted(std::span<const std::uint8_t> bytes) { return is_png(bytes) || is_jpeg(bytes); }

}  // namespace morvatel::picture_formats
