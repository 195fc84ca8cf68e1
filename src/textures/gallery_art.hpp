// The gallery's own collection: 26 pictures painted from seeds at run time,
// each with a caption plaque, and the table that names and sizes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvatel::gallery_art {

inline constexpr std::size_t ARTWORK_COUNT = 26;
inline constexpr std::uint32_t PLAQUE_WIDTH = 512, PLAQUE_HEIGHT = 128;

struct Artwork {
    std::string_view key;
    std::string_view title;
    std::string_view artist;
    std::uint32_t width = 0, height = 0;
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top
};

const std::array<Artwork, ARTWORK_COUNT>& artworks();

// The artwork an image reference names: its key, or its key with ".png".
std::optional<std::size_t> artwork_by_ref(std::string_view image_ref);

// The same pixels on every call; an index past the table gives an empty picture.
Picture paint_artwork(std::size_t index);
// Title over artist, dark on cream, PLAQUE_WIDTH × PLAQUE_HEIGHT.
Picture paint_plaque(std::size_t index);

}  // namespace morvatel::gallery_art
