/*
 * Adds guests to a list of players and finds a free place for someone to stand near a given
 * position. The search tries whole-block offsets from nearest to furthest, preferring a spot clear
 * of both players and solid blocks.
 */
#include "sim/state/guests.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "sim/state/player_record.hpp"
#include "world/chunk.hpp"

namespace morvatel::sim {

// Locals keep their places at the front; guests without a record are skipped.
PlayerList with_guests(PlayerList locals, const GuestList& guests) {
    for (const Guest& g : guests)
        if (g.record) locals.push_back(g.record);
    return locals;
}

std::array<float, 3> spot_beside_others(const World& world, const BlockRegistry& blocks, std::array<float, 3> at,
                                        std::span<const std::array<float, 3>> others) {
    constexpr float GAP = 1.0f;  // centre to centre, across
    constexpr std::int32_t RINGS = 6;
    // At any height: a newcomer falls from the spawn onto whoever stands below.
    auto clear_of_others = [&](float x, float z) {
        // Exactly one block apart is enough, so the next offset over from an occupied centre can
        // pass.
        for (const auto& o : others)
            if (std::hypot(o[0] - x, o[2] - z) < GAP) return false;
        return true;
    };
    auto open = [&](float x, float y, float z) {
        const auto bx = static_cast<std::int32_t>(std::floor(x)), bz = static_cast<std::int32_t>(std::floor(z));
        const auto by = static_cast<std::int32_t>(std::floor(y));
        // Checks two cells, at the feet and one above. A chunk that is not loaded counts as open.
        for (std::int32_t cy = by; cy <= by + 1; ++cy)
            if (world.get_chunk(chunk_key_of(bx, cy, bz)) && blocks.is_solid(world.get_block(bx, cy, bz))) return false;
        return true;
    };
    // Converting a floored NaN or infinity to an integer is undefined, so such a position is
    // returned unchanged.
    if (!std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(at[2])) return at;
    // The spots around, nearest first; spots as near in the same fixed order.
    static const auto around = [] {
        std::vector<std::array<std::int32_t, 2>> out;
        for (std::int32_t dz = -RINGS; dz <= RINGS; ++dz)
            for (std::int32_t dx = -RINGS; dx <= RINGS; ++dx) out.push_back({dx, dz});
        std::ranges::stable_sort(out, {}, [](const auto& d) { return d[0] * d[0] + d[1] * d[1]; });
        return out;
    }();
    std::optional<std::array<float, 3>> first_clear;
    for (const auto& [dx, dz] : around) {
        const float x = at[0] + static_cast<float>(dx), z = at[2] + static_cast<float>(dz);
        if (!clear_of_others(x, z)) continue;
        if (open(x, at[1], z)) return {x, at[1], z};
        if (!first_clear) first_clear = std::array<float, 3>{x, at[1], z};
    }
    // With no open spot, one clear of players but inside blocks is used; failing that, the
    // original position.
    return first_clear.value_or(at);
}

}  // namespace morvatel::sim
