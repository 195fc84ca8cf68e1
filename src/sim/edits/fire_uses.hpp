// Campfires and drying racks by hand: feeding, striking and rubbing a fire,
// cooking on it and taking food off; laying green logs on a rack and taking
// seasoned ones.
#pragma once

#include "sim/edits/edits.hpp"

namespace morvatel::edits {

inline constexpr std::uint64_t FRICTION_TICKS = 100;  // 5 s of rubbing

// Not taken for other blocks.
UseResult use_campfire(EditContext& ctx, std::size_t slot, BlockPos cell);
UseResult use_drying_rack(EditContext& ctx, std::size_t slot, BlockPos cell);

}  // namespace morvatel::edits
