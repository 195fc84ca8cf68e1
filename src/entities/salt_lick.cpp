/*
 * Heals hurt grazers near a salt lick, scanning the store only on ticks that can heal.
 */
#include "entities/salt_lick.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/geom.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "world/world.hpp"

namespace morvatel::salt_lick {

void tick_salt_lick_regen(EntityStore& store, const World& world, std::uint64_t tick) {
    if (tick % 100 != 0 || world.salt_licks.empty()) return;
    store.each<const Position, const MobKind, Health>([&](Entity, const Position& p, const MobKind& k, Health& hp) {
        if (!(hp.current < hp.max) || !is_grazer(k.kind)) return;
        // The 64-bit block coordinates keep the subtractions below from overflowing.
        const std::int64_t bx = floor_to_i32(p.x), by = floor_to_i32(p.y), bz = floor_to_i32(p.z);
        const bool near = std::any_of(world.salt_licks.begin(), world.salt_licks.end(), [&](const BlockPos& l) {
            // The largest axis distance decides: a lick 8 away on both x and z heals, one 9 away
            // on y alone does not.
            return std::max({std::abs(l.x - bx), std::abs(l.y - by), std::abs(l.z - bz)}) <= 8;
        });
        if (near) hp.current = std::min(hp.current + 2.0f, hp.max);
    });
}

}  // namespace morvatel::salt_lick
