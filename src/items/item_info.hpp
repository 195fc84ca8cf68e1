// How an item presents itself: its name, icon colour, food and trade value,
// and the colour a dye paints. Pure functions of the item and block table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "world/block.hpp"
#include "world/item.hpp"

namespace morvatel {

using Colour = std::array<float, 3>;

std::string item_name(const Item& item, const BlockRegistry& blocks);
std::string material_display_name(MaterialId m);
Colour item_color(const Item& item, const BlockRegistry& blocks);
// The texture layer an item is pictured with: a block's top face, a tool's
// material, a material's own picture; none for an item without one.
std::optional<std::uint32_t> item_picture_layer(const Item& item, const BlockRegistry& blocks);
std::optional<float> food_value(const Item& item);
std::optional<std::uint64_t> trade_value(const Item& item);
// Red, green, blue, opacity; none for a material that is not a dye.
std::optional<std::array<std::uint8_t, 4>> dye_skin_color(MaterialId m, const BlockRegistry& blocks);

}  // namespace morvatel
