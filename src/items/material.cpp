/*
 * Turns a dye into a colour position by searching one ordered table, then adds that position to a
 * family's first block id. A material outside the table gives none from each lookup. Reordering
 * the table would shift the blocks of all families at once.
 */
#include "items/material.hpp"

#include <array>

namespace morvatel {

namespace {
using M = MaterialId;
// In colour order; every family's ids follow this order.
constexpr std::array<MaterialId, 16> DYES = {
    M::WhiteDye, M::BlackDye, M::RedDye,  M::BlueDye,      M::YellowDye, M::OrangeDye,
    M::GreenDye, M::PurpleDye, M::PinkDye, M::LimeDye,     M::LightBlueDye, M::GreyDye,
    M::LightGreyDye, M::BrownDye, M::CyanDye, M::MagentaDye,
};

// Needs sixteen consecutive ids from first, in colour order: red is position 2, so its kite is 205
// + 2 = 207.
std::optional<std::uint16_t> family(MaterialId m, std::uint16_t first) {
    auto i = dye_colour_index(m);
    if (!i) return std::nullopt;
    return static_cast<std::uint16_t>(first + *i);
}
}  // namespace

std::optional<std::uint8_t> dye_colour_index(MaterialId m) {
    for (std::size_t i = 0; i < DYES.size(); ++i)
        if (DYES[i] == m) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// Light grey, position 12, gives 157; brown, position 13, gives 145 + 13 + 1 = 159, so 158 is
// skipped.
std::optional<std::uint16_t> paint_block(MaterialId m) {
    auto i = dye_colour_index(m);
    if (!i) return std::nullopt;
    // The latent print block sits between light grey and brown wallpaper.
    return static_cast<std::uint16_t>(145 + *i + (*i >= 13 ? 1 : 0));
}

namespace crafting {
std::optional<std::uint16_t> bunting_for_dye(MaterialId m) { return family(m, 173); }
std::optional<std::uint16_t> paper_lantern_for_dye(MaterialId m) { return family(m, 189); }
std::optional<std::uint16_t> kite_for_dye(MaterialId m) { return family(m, 205); }
std::optional<std::uint16_t> banner_for_dye(MaterialId m) { return family(m, 221); }
std::optional<std::uint16_t> sail_for_dye(MaterialId m) { return family(m, 237); }
}  // namespace crafting

}  // namespace morvatel
