/*
 * Times the vow from the tick stored in each player's vow_since and clears it by waiting or by a
 * memorial. remaining does the arithmetic, count_down ends expired vows and tells their holders,
 * and lift_by_memorial clears the vows of all listed players once detect_memorial finds a full
 * square.
 */
#include "sim/creatures/vow.hpp"

#include <algorithm>
#include <cstdint>

#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::virurare_vow {

std::optional<std::uint32_t> remaining(const PlayerRecord& p, std::uint64_t now) {
    if (!p.vow_since) return std::nullopt;
    // A start in the future (a clock that went back) counts as just taken.
    const std::uint64_t since = now - std::min(*p.vow_since, now);
    // With a start at 1000, tick 24999 leaves 1 and tick 25000 gives none. The result is at most
    // 24000, so the cast loses nothing.
    if (since >= VOW_TICKS) return std::nullopt;
    return static_cast<std::uint32_t>(VOW_TICKS - since);
}

void count_down(SimState& sim, const PlayerList& players, std::uint64_t now) {
    for (std::size_t i = 0; i < players.size(); ++i) {
        PlayerRecord* p = players[i];
        if (!p || !p->vow_since || remaining(*p, now)) continue;
        p->vow_since.reset();
        sim::tell(sim, i, LIFTED_TEXT, 4.0);
    }
}

bool detect_memorial(BlockPos at, const World& world) {
    // Wide arithmetic: a square never wraps round the edge of the coordinates.
    auto plank = [&](std::int64_t x, std::int64_t z) {
        if (x < INT32_MIN || x > INT32_MAX || z < INT32_MIN || z > INT32_MAX) return false;
        return world.get_block(static_cast<std::int32_t>(x), at.y, static_cast<std::int32_t>(z)) == block::OAK_PLANKS;
    };
    if (!plank(at.x, at.z)) return false;
    // Tries the nine 3×3 squares that contain the plank, by their lowest corner: for x 5 the
    // corners run from 5 down to 3.
    for (std::int64_t x0 = at.x; x0 >= std::int64_t{at.x} - 2; --x0)
        for (std::int64_t z0 = at.z; z0 >= std::int64_t{at.z} - 2; --z0) {
            bool whole = true;
            for (std::int64_t dx = 0; dx < 3 && whole; ++dx)
                for (std::int64_t dz = 0; dz < 3 && whole; ++dz) whole = plank(x0 + dx, z0 + dz);
            if (whole) return true;
        }
    return false;
}

bool lift_by_memorial(BlockPos at, const World& world, const PlayerList& players) {
    if (!detect_memorial(at, world)) return false;
    bool lifted = false;
    for (PlayerRecord* p : players)
        if (p && p->vow_since) {
            p->vow_since.reset();
            lifted = true;
        }
    return lifted;
}

}  // namespace morvatel::virurare_vow
