/*
 * Moves dropped items into the nearest chest of a tier above Iron, in two passes. The first only
 * reads, pairing each item with its chest through a list sorted by x; the second inserts the
 * stacks. Emptied entities are gathered and despawned last, so the store is not changed while it
 * is being walked.
 */
#include "sim/blocks/chest_autocollect.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "entities/entity.hpp"
#include "items/chest.hpp"

namespace morvatel::chest {

std::uint32_t tick_chest_autocollect(World& world, EntityStore& entities) {
    std::vector<BlockPos> chests;
    for (const auto& [pos, c] : world.iter_chests())
        if (static_cast<std::uint8_t>(c.tier) > static_cast<std::uint8_t>(ChestTier::Iron)) chests.push_back(pos);
    if (chests.empty()) return 0;

    // Chests by the x of their centre: an item only measures those within
    // reach along x. Ties go to the chest found first in the scan.
    std::vector<std::pair<float, std::size_t>> by_x;
    by_x.reserve(chests.size());
    for (std::size_t i = 0; i < chests.size(); ++i) by_x.emplace_back(static_cast<float>(chests[i].x) + 0.5f, i);
    std::ranges::sort(by_x);
    std::vector<std::pair<Entity, BlockPos>> pairs;
    entities.each<const Position, const ItemEntity>([&](Entity e, const Position& p, const ItemEntity&) {
        std::optional<std::size_t> best;
        float best_d2 = AUTOCOLLECT_RADIUS * AUTOCOLLECT_RADIUS;
        // Jumps to the first chest that can be in reach: for an item at x 10 and a radius of 4,
        // centres from 6 to 14 are measured.
        auto it = std::ranges::lower_bound(by_x, p.x - AUTOCOLLECT_RADIUS, {}, &std::pair<float, std::size_t>::first);
        for (; it != by_x.end() && it->first <= p.x + AUTOCOLLECT_RADIUS; ++it) {
            const std::size_t i = it->second;
            const BlockPos& c = chests[i];
            const float ex = p.x - it->first;
            const float ey = p.y - (static_cast<float>(c.y) + 0.5f);
            const float ez = p.z - (static_cast<float>(c.z) + 0.5f);
            const float d2 = ex * ex + ey * ey + ez * ez;
            // Only a greater distance is refused, so a chest exactly at the radius counts. On
            // equal distances the lower scan index wins, which the order by x alone would not
            // ensure.
            if (d2 > best_d2) continue;
            if (!best || d2 < best_d2 || i < *best) {
                best = i;
                best_d2 = d2;
            }
        }
        if (best) pairs.emplace_back(e, chests[*best]);
    });

    std::uint32_t taken = 0;
    std::vector<Entity> gone;
    for (auto& [e, pos] : pairs) {
        ChestData* c = world.block_entity_mut<ChestData>(pos);
        ItemEntity* item = entities.get<ItemEntity>(e);
        if (!c || !item) continue;
        // Earlier items may have filled the chest already. What is left is not offered to a second
        // chest, and an item taken only in part is not counted.
        ItemStack left = try_insert(c->slots, item->stack);
        if (left.count > 0) {
            item->stack = std::move(left);
        } else {
            gone.push_back(e);
            ++taken;
        }
    }
    for (Entity e : gone) entities.despawn(e);
    return taken;
}

}  // namespace morvatel::chest
