// Skin pictures: a player's look, and turning skins into picture files and
// back. A skin is 64×64 RGBA, 16384 bytes, rows from the top.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct CosmeticDescriptor {
    std::optional<std::vector<std::uint8_t>> skin;  // none: the default skin
    // The pixels to draw; a stored skin is returned as it is.
    std::vector<std::uint8_t> skin_rgba() const;
};

namespace cosmetics {

struct DecodedSkin {
    std::vector<std::uint8_t> rgba;
    bool legacy = false;  // a 64×32 picture that was widened
};

Result<std::vector<std::uint8_t>> decode_skin_64(std::span<const std::uint8_t> bytes);
Result<DecodedSkin> decode_skin_any(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> encode_skin_png(std::span<const std::uint8_t> rgba);

}  // namespace cosmetics

namespace mc_import {
// An old 64×32 skin in the 64×64 net: the left limbs mirrored from the right.
std::vector<std::uint8_t> expand_legacy_skin(std::span<const std::uint8_t> rgba);
}  // namespace mc_import

namespace skin_layers {
bool clothes_layer_has_content(std::span<const std::uint8_t> rgba);
}  // namespace skin_layers

}  // namespace morvatel
