/*
 * Moves items lying on the ground into the nearest chest of a tier above Iron. It gathers the
 * chests, pairs each item with one chest in reach, and only then changes chests and entities, so
 * nothing is altered while it is being walked.
 */
#include "sim/chest_autocollect.hpp"

#include <utility>
#include <vector>

#include "entities/entity.hpp"
#include "items/chest.hpp"

namespace morvatel::chest {

std::uint32_t tick_chest_autocollect(World& world, EntityStore& entities) {
    std::vector<BlockPos> chests;
    // Tiers are compared by their enum values, so the enum's order matters here.
    for (const auto& [pos, c] : world.iter_chests())
        if (static_cast<std::uint8_t>(c.tier) > static_cast<std::uint8_t>(ChestTier::Iron)) chests.push_back(pos);
    if (chests.empty()) return 0;

    std::vector<std::pair<Entity, BlockPos>> pairs;
    entities.each<const Position, const ItemEntity>([&](Entity e, const Position& p, const ItemEntity&) {
        const BlockPos* best = nullptr;
        float best_d2 = AUTOCOLLECT_RADIUS * AUTOCOLLECT_RADIUS;
        for (const BlockPos& c : chests) {
            const float dx = p.x - (static_cast<float>(c.x) + 0.5f);
            const float dy = p.y - (static_cast<float>(c.y) + 0.5f);
            const float dz = p.z - (static_cast<float>(c.z) + 0.5f);
            const float d2 = dx * dx + dy * dy + dz * dz;
            // An item exactly at the radius still counts; between equally near chests the first
            // one found wins.
            if (d2 <= best_d2 && (!best || d2 < best_d2)) {
                best = &c;
                best_d2 = d2;
            }
        }
        if (best) pairs.emplace_back(e, *best);
    });

    std::uint32_t taken = 0;
    std::vector<Entity> gone;
    for (auto& [e, pos] : pairs) {
        ChestData* c = world.block_entity_mut<ChestData>(pos);
        ItemEntity* item = entities.get<ItemEntity>(e);
        if (!c || !item) continue;
        // What does not fit stays on the ground as a smaller stack, and only items taken whole are
        // counted.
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
