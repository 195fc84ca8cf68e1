/*
 * Moves item stacks into and out of slot lists and links chest blocks to their stored records.
 * try_insert does the filling and hands back the remainder, and transfer_all calls it once per
 * occupied source slot. Whoever calls try_insert has to keep that remainder, or the items are
 * lost.
 */
#include "items/chest.hpp"

#include <algorithm>

#include "items/item_info.hpp"
#include "world/block_ids.hpp"

namespace morvatel::chest {

std::optional<ChestTier> tier_of_block(std::uint16_t block_id) {
    switch (block_id) {
    case block::CHEST: return ChestTier::Basic;
    case block::COPPER_CHEST: return ChestTier::Copper;
    case block::IRON_CHEST: return ChestTier::Iron;
    case block::DIAMOND_CHEST: return ChestTier::Diamond;
    case block::ZEDARU_CHEST: return ChestTier::Zedaru;
    default: return std::nullopt;
    }
}

const char* tier_title(ChestTier tier) {
    switch (tier) {
    case ChestTier::Basic: return "Chest";
    case ChestTier::Copper: return "Copper Chest";
    case ChestTier::Iron: return "Iron Chest";
    case ChestTier::Diamond: return "Diamond Chest";
    case ChestTier::Zedaru: return "Zedaru Chest";
    }
    // Reached only by a value outside the enum.
    return "Chest";
}

ItemStack try_insert(std::vector<Slot>& slots, ItemStack stack) {
    if (slots.empty()) return stack;
    unsigned n = stack.count;
    const unsigned cap = stack.item.stack_limit();
    if (stack.item.is_block() || stack.item.is_material()) {
        for (Slot& s : slots) {
            if (n == 0) break;
            // Skipping full slots also keeps cap - s->count from wrapping below zero.
            if (!s || !s->item.stacks_with(stack.item) || s->count >= cap) continue;
            const unsigned moved = std::min(cap - s->count, n);
            s->count = static_cast<std::uint8_t>(s->count + moved);
            n -= moved;
        }
    }
    // With a limit of 64, 50 items offered to a slot of 60 and an empty one put 4 in the first and
    // the other 46 here.
    for (Slot& s : slots) {
        if (n == 0) break;
        if (s) continue;
        const unsigned put = std::min(cap, n);
        s = ItemStack{stack.item, static_cast<std::uint8_t>(put)};
        n -= put;
    }
    stack.count = static_cast<std::uint8_t>(n);
    return stack;
}

std::optional<Item> take_one_food(ChestData& chest) {
    for (Slot& s : chest.slots) {
        if (!s || !food_value(s->item)) continue;
        // Copied before the slot is changed, because reset destroys the item.
        Item taken = s->item;
        if (s->count <= 1) s.reset();
        else --s->count;
        return taken;
    }
    return std::nullopt;
}

bool has_food(const ChestData& chest) {
    return std::ranges::any_of(chest.slots, [](const Slot& s) { return s && food_value(s->item).has_value(); });
}

ChestData* ensure_chest_record(World& world, BlockPos p) {
    const auto tier = tier_of_block(world.get_block(p.x, p.y, p.z));
    if (!tier) return nullptr;
    // Inserted only when absent, since a fresh record would replace the stored contents.
    if (!world.chest_at(p)) world.insert_chest(p, ChestData::for_tier(*tier));
    return world.block_entity_mut<ChestData>(p);
}

}  // namespace morvatel::chest

namespace morvatel::cart {

// The two lists must be different: a stack still occupies its source slot while try_insert fills
// the destination.
void transfer_all(std::vector<Slot>& source, std::vector<Slot>& destination) {
    for (Slot& s : source) {
        if (!s) continue;
        ItemStack left = chest::try_insert(destination, std::move(*s));
        if (left.count > 0) s = std::move(left);
        else s.reset();
    }
}

}  // namespace morvatel::cart
