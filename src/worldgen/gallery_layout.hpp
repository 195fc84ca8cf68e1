// The gallery: a fixed maze of 5 x 5 rooms, the same in every run. Gallery
// worlds build their walls from its map and the game hangs pictures at its
// slots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace morvatel::gallery {

inline constexpr std::size_t LAYOUT_SIDE = 31;

struct GallerySlot {
    std::uint64_t id = 0;
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
};

struct Layout {
    // Row r, column c at r * 31 + c; 1 is wall. Row r is world x = r - 1 and
    // column c is world z = c - 1.
    std::array<std::uint8_t, LAYOUT_SIDE * LAYOUT_SIDE> grid{};
    std::vector<GallerySlot> slots;
    std::uint64_t size = LAYOUT_SIDE;
};

// The 11 x 11 maze before widening: 1 is wall.
std::array<std::uint8_t, 121> build_room_map();
Layout build_layout();
// Built on first use and shared read-only afterwards, from any thread.
const Layout& layout();

}  // namespace morvatel::gallery
