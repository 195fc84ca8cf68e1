/*
 * Moves items down through hoppers in two stages. collect_hopper_transfers only reads the world
 * and returns position pairs, and apply_transfer then looks both containers up again, so a pair
 * whose chest or dispenser has gone in the meantime moves nothing. dest_slot picks the receiving
 * slot in between.
 */
#include "worldgen/hoppers.hpp"

#include <algorithm>

#include "worldgen/machine_cells.hpp"

namespace morvatel::hopper {

namespace {

std::uint8_t hopper_stack_limit(const Item& item) {
    if (item.is_block()) return 64;
    if (auto m = item.material_id()) {
        bool cart = *m == MaterialId::WoodCart || *m == MaterialId::IronCart || *m == MaterialId::DiamondCart;
        return cart ? 16 : 64;
    }
    return 1;
}

bool holds_container(const World& w, BlockPos p) {
    auto it = w.block_entities.find(p);
    if (it == w.block_entities.end()) return false;
    auto k = it->second.kind();
    return k == BlockEntityKind::Chest || k == BlockEntityKind::Dispenser;
}

}  // namespace

// With a limit of 64 and slots holding 64 stone, 10 stone and nothing, one more stone goes to slot
// 1. Items that are neither block nor material skip the first loop and need an empty slot.
std::optional<std::size_t> dest_slot(const ChestData& container, const ItemStack& stack) {
    if (container.slots.empty()) return std::nullopt;
    const Item& item = stack.item;
    if (item.is_block() || item.is_material()) {
        std::uint8_t limit = hopper_stack_limit(item);
        for (std::size_t i = 0; i < container.slots.size(); ++i) {
            const Slot& s = container.slots[i];
            if (s && s->item == item && s->count < limit) return i;
        }
    }
    for (std::size_t i = 0; i < container.slots.size(); ++i)
        if (!container.slots[i]) return i;
    return std::nullopt;
}

ChestData* container_at(World& world, BlockPos p) {
    if (ChestData* c = world.block_entity_mut<ChestData>(p)) return c;
    if (DispenserData* d = world.block_entity_mut<DispenserData>(p)) return &d->contents;
    return nullptr;
}

std::vector<std::pair<BlockPos, BlockPos>> collect_hopper_transfers(const World& world) {
    std::vector<std::pair<BlockPos, BlockPos>> out;
    for (const auto& [key, chunk] : world.chunks) {
        for (std::int32_t i : machine_cells(chunk)) {
            // The cell list holds pistons too, so the id has to be tested again.
            if (chunk.blocks[static_cast<std::size_t>(i)] != HOPPER) continue;
            // The index packs y above bit 8, z in bits 4 to 7 and x in bits 0 to 3: 291 is x 3, z
            // 2, y 1.
            BlockPos p{key.x * 16 + (i & 15), key.y * 16 + (i >> 8), key.z * 16 + ((i >> 4) & 15)};
            BlockPos above{p.x, p.y + 1, p.z}, below{p.x, p.y - 1, p.z};
            if (holds_container(world, above) && holds_container(world, below)) out.emplace_back(above, below);
        }
    }
    return out;
}

bool apply_transfer(World& world, BlockPos from, BlockPos to) {
    ChestData* src = container_at(world, from);
    ChestData* dst = container_at(world, to);
    if (!src || !dst || src == dst) return false;
    auto first = std::ranges::find_if(src->slots, [](const Slot& s) { return s && s->count > 0; });
    if (first == src->slots.end()) return false;
    ItemStack one{(*first)->item, 1};
    auto slot = dest_slot(*dst, one);
    // The target is settled before either side changes, so a full destination leaves the source
    // whole.
    if (!slot) return false;
    Slot& d = dst->slots[*slot];
    if (d) ++d->count;
    else d = one;
    // An emptied slot must be reset, since dest_slot counts only a slot without a stack as free.
    if (--(*first)->count == 0) first->reset();
    return true;
}

}  // namespace morvatel::hopper
