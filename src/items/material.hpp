// The dye colour table: which coloured block each dye makes in each family.
#pragma once

#include <cstdint>
#include <optional>

#include "world/item.hpp"

namespace morvatel {

// Colour position 0..15 of a dye (white, black, red, blue, ...); none otherwise.
std::optional<std::uint8_t> dye_colour_index(MaterialId m);

// Wallpaper of a dye's colour.
std::optional<std::uint16_t> paint_block(MaterialId m);

namespace crafting {
std::optional<std::uint16_t> bunting_for_dye(MaterialId m);
std::optional<std::uint16_t> paper_lantern_for_dye(MaterialId m);
std::optional<std::uint16_t> kite_for_dye(MaterialId m);
std::optional<std::uint16_t> banner_for_dye(MaterialId m);
std::optional<std::uint16_t> sail_for_dye(MaterialId m);
}  // namespace crafting

}  // namespace morvatel
