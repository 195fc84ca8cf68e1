// Which designs are drawn: the official catalogue built into the game, the
// player's own and the world's, layered in that order.
#pragma once

#include <optional>
#include <string_view>

#include "common/error.hpp"
#include "world/designs.hpp"

namespace morvatel {

// The catalogue this build ships: no official designs yet.
inline constexpr std::string_view OFFICIAL_CATALOGUE = "{\"version\":1,\"items\":[]}\n";

Result<OverrideSet> load_official_set(std::string_view text);

// Every library of upper replaces base's library of that key, moving to the end.
void layer_beneath(OverrideSet& base, const OverrideSet& upper);

// The world's library wins over the player's, which wins over the official
// one; with remember off only the official designs are drawn.
OverrideSet resolve_render_set(const OverrideSet& official, const OverrideSet& personal,
                               const std::optional<OverrideSet>& world, bool remember);

// How many libraries had to be left out of a render set to fit the device.
struct FitResult {
    std::size_t dropped = 0;
};
// Leaves libraries out, the world's first and then the player's, each from
// the end of its list, until the set's pictures fit `device_limit` layers.
FitResult fit_render_set(OverrideSet& render, const OverrideSet& personal, const std::optional<OverrideSet>& world,
                         std::uint32_t first_layer, std::uint32_t device_limit);

}  // namespace morvatel
