// The rare gem: pure deep stone of the world's hidden veins yields one Zedaru
// when mined soon after a break first laid it bare.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/hmac.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

inline constexpr std::uint64_t GEM_EXPOSURE_TICKS = 20000;

bool is_pure_deepstone(std::uint16_t id);

// The world's proof-of-play key, derived again whenever the seed changed.
const Mac32& world_pop_key(SimState& sim);

// One Zedaru, or none: deep stone at y 9 or below, a pickaxe of tier 3 or
// more (Diamond, Zedaru), a vein cell, exposed less than 20000 ticks ago,
// and the cell's roll under the chance that falls with that age.
std::optional<ItemStack> maybe_gem_drop(SimState& sim, std::uint16_t id, std::int32_t x, std::int32_t y,
                                        std::int32_t z, std::uint8_t pickaxe_tier);

// Deep stone beside a broken cell counts as exposed from now; an earlier
// exposure keeps its tick.
void mark_pure_deepslate_neighbours_exposed(SimState& sim, std::int32_t x, std::int32_t y, std::int32_t z);

// Records the world's first gem in its metadata with the lifetime counters
// of that moment; true only for that first one. A world with no folder on
// disk (a joined game, a world not yet entered) has no history to found.
bool maybe_claim_rivoder_block(SimState& sim);

inline constexpr std::string_view FIRST_GEM_NOTICE =
    "Rivoder Block — your world's story begins. The first Zedaru; there is only ever one.";

}  // namespace morvatel::sim
