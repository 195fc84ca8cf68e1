/*
 * Turns a rising power signal at a dispenser or dropper into an eject order, and can take a stack
 * back. tick_dispensers removes the item and names the action through action_for, leaving the
 * effect itself to its caller, which may return the item through return_stack. What is remembered
 * between ticks is was_powered in each block entity.
 */
#include "worldgen/dispensers.hpp"

#include <algorithm>

#include "worldgen/hoppers.hpp"
#include "worldgen/power.hpp"

namespace morvatel::dispenser {

std::uint8_t facing_of(std::uint8_t meta) {
    // Only the low three bits count: 13 gives 5, while 14 gives 6 and so 0.
    std::uint8_t f = meta % 8;
    return f > 5 ? 0 : f;
}

EjectAction action_for(std::uint16_t block, const Item& item, std::uint16_t* fluid) {
    if (block == DROPPER) return EjectAction::DropItem;
    if (const Tool* t = item.as_tool()) return t->tool_type == ToolType::FlintAndSteel ? EjectAction::Ignite : EjectAction::DropItem;
    auto m = item.material_id();
    if (!m) return EjectAction::DropItem;
    switch (*m) {
    case MaterialId::Arrow: return EjectAction::ShootArrow;
    case MaterialId::WaterBucket:
    case MaterialId::LavaBucket:
        // Written for the two buckets alone; with other items the caller's value stays as it was.
        if (fluid) *fluid = *m == MaterialId::WaterBucket ? 6 : 299;
        return EjectAction::PlaceFluid;
    case MaterialId::Bonemeal: return EjectAction::ApplyBonemeal;
    case MaterialId::MagnesiumFirestarter: return EjectAction::Ignite;
    default: return EjectAction::DropItem;
    }
}

std::vector<EjectOrder> tick_dispensers(World& world) {
    // Positions are gathered first, so the map is not being walked while its records are changed.
    std::vector<BlockPos> found;
    for (const auto& [p, record] : world.block_entities)
        if (record.kind() == BlockEntityKind::Dispenser) found.push_back(p);
    std::vector<EjectOrder> out;
    for (BlockPos p : found) {
        std::uint16_t block = world.get_block(p.x, p.y, p.z);
        if (block != DISPENSER && block != DROPPER) continue;
        bool powered = power::consumer_powered(world, p);
        DispenserData& d = *world.block_entity_mut<DispenserData>(p);
        // The new state is stored before a test can skip the rest, so a loss of power is
        // remembered too: off, on, on, off, on ejects at the second and fifth step.
        bool was = std::exchange(d.was_powered, powered);
        if (!powered || was) continue;
        // Passing over slots with count 0 keeps the decrement below from wrapping round.
        auto slot = std::ranges::find_if(d.contents.slots, [](const Slot& s) { return s && s->count > 0; });
        if (slot == d.contents.slots.end()) continue;  // the edge is spent all the same
        EjectOrder order{p, facing_of(world.meta_at(p)), ItemStack{(*slot)->item, 1}, EjectAction::DropItem, 0};
        order.action = action_for(block, order.stack.item, &order.fluid);
        if (--(*slot)->count == 0) slot->reset();
        out.push_back(std::move(order));
    }
    return out;
}

bool return_stack(World& world, BlockPos p, ItemStack stack) {
    DispenserData* d = world.block_entity_mut<DispenserData>(p);
    if (!d) return false;
    auto slot = hopper::dest_slot(d->contents, stack);
    if (!slot) return false;
    Slot& s = d->contents.slots[*slot];
    // The sum is made in int, so 250 + 10 stops at 255 instead of wrapping to 4.
    if (!s) s = std::move(stack);
    else s->count = static_cast<std::uint8_t>(std::min<int>(255, s->count + stack.count));
    return true;
}

}  // namespace morvatel::dispenser
