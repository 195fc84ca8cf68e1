/*
 * Holds the rules for stacking, taking, refilling and sorting the inventory's slots. Items come in
 * through add_item, which tops up matching stacks before it uses empty slots, and leave through
 * the hotbar functions, two of which call auto_refill_hotbar when the last item of a stack goes.
 * Sorting copies a range of slots with its locks, lets sort_slots merge and order the copy, and
 * writes it back. A slot that runs out is reset rather than left with a count of zero.
 */
#include "items/inventory.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

namespace morvatel {

std::string_view tool_type_name(ToolType t) {
    // The enum value is used as the index without a bounds check, so the names must stay in enum
    // order and cover each value.
    static constexpr std::array<std::string_view, 12> NAMES = {
        "Pickaxe", "Axe", "Sword", "Shovel", "Bow", "Hoe",
        "FlintAndSteel", "Shears", "FishingRod", "Slingshot", "Eraser", "DraftingStamp"};
    return NAMES[static_cast<std::size_t>(t)];
}

std::string_view tool_material_name(ToolMaterial m) {
    static constexpr std::array<std::string_view, 5> NAMES = {"Wood", "Stone", "Iron", "Diamond", "Zedaru"};
    return NAMES[static_cast<std::size_t>(m)];
}

// Gives each kind of item its own number range, TOP apart, so a block id can't collide with a
// material id. Tool type 3 of material 2 becomes TOP + 3 * 256 + 2, which is TOP + 770. Count and
// durability play no part, and all plans share one key.
std::uint64_t item_kind_key(const Item& item) {
    constexpr std::uint64_t TOP = std::uint64_t{1} << 56;
    switch (item.kind()) {
        case ItemKind::Block: return *item.block_id();
        case ItemKind::Tool: {
            const Tool& t = *item.as_tool();
            return TOP + static_cast<std::uint64_t>(t.tool_type) * 256 + static_cast<std::uint64_t>(t.material);
        }
        case ItemKind::Material: return 2 * TOP + static_cast<std::uint64_t>(*item.material_id());
        case ItemKind::Plan: return 3 * TOP;
        case ItemKind::Armour: {
            const ArmourItem& a = *item.as_armour();
            return 4 * TOP + static_cast<std::uint64_t>(a.slot) * 256 + static_cast<std::uint64_t>(a.material);
        }
    }
    return 0;
}

// Returns what did not fit, or nothing when all of it did. What was placed before space ran out
// stays placed, so the caller must deal only with the returned rest.
std::optional<ItemStack> Inventory::add_item(ItemStack stack) {
    unsigned n = stack.count;
    if (n == 0) return std::nullopt;
    const unsigned cap = stack.item.stack_limit();
    // Only blocks and materials join existing stacks. With a limit of 64, adding 10 to a stack of
    // 60 moves 4 here and leaves 6 for the first empty slot.
    if (stack.item.is_block() || stack.item.is_material()) {
        for (auto& s : slots) {
            if (n == 0) return std::nullopt;
            if (!s || !s->item.stacks_with(stack.item) || s->count >= cap) continue;
            unsigned moved = std::min(cap - s->count, n);
            s->count = static_cast<std::uint8_t>(s->count + moved);
            n -= moved;
        }
    }
    while (n > 0) {
        auto empty = std::find_if(slots.begin(), slots.end(), [](const Slot& s) { return !s.has_value(); });
        if (empty == slots.end()) {
            stack.count = static_cast<std::uint8_t>(n);
            return stack;
        }
        unsigned put = std::min(cap, n);
        *empty = ItemStack{stack.item, static_cast<std::uint8_t>(put)};
        n -= put;
    }
    return std::nullopt;
}

// An index out of range is ignored, and the stack passed in is then dropped.
void Inventory::set_slot(std::size_t index, Slot stack) {
    if (index < INVENTORY_SLOTS) slots[index] = std::move(stack);
}

std::size_t Inventory::free_slot_count() const {
    return static_cast<std::size_t>(std::count(slots.begin(), slots.end(), std::nullopt));
}

std::optional<std::uint16_t> Inventory::hotbar_placeable_id(std::size_t slot) const {
    if (slot >= HOTBAR_SLOTS || !slots[slot]) return std::nullopt;
    const Item& item = slots[slot]->item;
    // A block gives its own id; a material counts only if it has a placeable block form.
    if (auto id = item.block_id()) return id;
    if (auto m = item.material_id()) return material_as_placeable_block(*m);
    return std::nullopt;
}

namespace {
// Takes one item off a slot; the slot empties at 0 and never wraps.
void decrement(Slot& s) {
    // The slot must be occupied; callers check that first.
    if (s->count <= 1) s.reset();
    else --s->count;
}
}  // namespace

// Does not refill the slot, so a caller that wants that must call auto_refill_hotbar itself.
std::optional<ItemStack> Inventory::take_one_from_hotbar(std::size_t slot) {
    if (slot >= HOTBAR_SLOTS || !slots[slot]) return std::nullopt;
    Slot& s = slots[slot];
    if (s->item.is_tool()) {
        // The tool is moved out as it is, which keeps its durability. The reset is needed because
        // a moved-from optional still counts as occupied.
        ItemStack whole = std::move(*s);
        s.reset();
        return whole;
    }
    ItemStack one{s->item, 1};
    decrement(s);
    return one;
}

std::optional<std::uint16_t> Inventory::take_block_from_hotbar(std::size_t slot) {
    if (slot >= HOTBAR_SLOTS || !slots[slot] || !slots[slot]->item.is_block()) return std::nullopt;
    // Copied before the decrement, since the slot may be empty afterwards and both the refill and
    // the returned id need the item.
    ItemStack used = *slots[slot];
    decrement(slots[slot]);
    if (!slots[slot]) auto_refill_hotbar(slot, used);
    return used.item.block_id();
}

std::optional<std::uint16_t> Inventory::take_placeable_from_hotbar(std::size_t slot) {
    auto id = hotbar_placeable_id(slot);
    if (!id) return std::nullopt;
    ItemStack used = *slots[slot];
    decrement(slots[slot]);
    if (!slots[slot]) auto_refill_hotbar(slot, used);
    return id;
}

void Inventory::auto_refill_hotbar(std::size_t slot, const ItemStack& used) {
    // Works only on a slot that is already empty, so it must run after the last item is gone.
    if (!auto_refill || slot >= INVENTORY_SLOTS || slots[slot]) return;
    if (!used.item.is_block() && !used.item.is_material()) return;
    auto try_from = [&](std::size_t i) {
        // Locked slots are never used as a source.
        if (i == slot || locked[i] || !slots[i] || !slots[i]->item.stacks_with(used.item)) return false;
        slots[slot] = std::move(slots[i]);
        slots[i].reset();
        return true;
    };
    // The slots behind the hotbar are searched first, so another hotbar slot is emptied only when
    // they hold no match. The whole stack moves, not one item.
    for (std::size_t i = HOTBAR_SLOTS; i < INVENTORY_SLOTS; ++i)
        if (try_from(i)) return;
    for (std::size_t i = 0; i < HOTBAR_SLOTS; ++i)
        if (try_from(i)) return;
}

std::optional<ToolWear> Inventory::use_hotbar_tool(std::size_t slot) {
    if (slot >= HOTBAR_SLOTS || !slots[slot]) return std::nullopt;
    Tool* tool = slots[slot]->item.as_tool();
    if (!tool) return std::nullopt;
    float max = Tool::max_durability(tool->tool_type, tool->material);
    ToolWear wear;
    // The label and both wear values are taken before the slot is reset, because tool points into
    // that slot.
    wear.label = fmt::format("{} {}", tool_material_name(tool->material), tool_type_name(tool->tool_type));
    wear.before = static_cast<float>(tool->durability) / max;
    // A tool at 1 drops to 0 and breaks on this use; one already at 0 stays there instead of going
    // below and breaks too.
    if (tool->durability > 0) --tool->durability;
    wear.after = static_cast<float>(tool->durability) / max;
    wear.broke = tool->durability == 0;
    if (wear.broke) slots[slot].reset();
    return wear;
}

std::set<std::uint64_t> Inventory::item_kind_keys() const {
    std::set<std::uint64_t> keys;
    for (const auto& s : slots)
        if (s) keys.insert(item_kind_key(s->item));
    return keys;
}

std::vector<std::uint32_t> Inventory::locked_indices() const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < INVENTORY_SLOTS; ++i)
        if (locked[i]) out.push_back(i);
    return out;
}

void Inventory::sort_region(std::size_t first, std::size_t end) {
    end = std::min(end, INVENTORY_SLOTS);
    if (first >= end) return;
    std::vector<Slot> part(slots.begin() + static_cast<std::ptrdiff_t>(first),
                           slots.begin() + static_cast<std::ptrdiff_t>(end));
    // Locks are cut with the same offsets as the slots, because sort_slots matches them by
    // position within the range.
    std::vector<bool> locks(locked.begin() + static_cast<std::ptrdiff_t>(first),
                            locked.begin() + static_cast<std::ptrdiff_t>(end));
    auto sorted = sort_slots(part, locks);
    std::move(sorted.begin(), sorted.end(), slots.begin() + static_cast<std::ptrdiff_t>(first));
}

namespace {
// Blocks, then materials, tools, armour and plans; fuller stacks first.
std::tuple<int, std::uint32_t, int> sort_key(const ItemStack& s) {
    const Item& item = s.item;
    // Negated so that an ascending sort puts a stack of 64 (-64) before one of 6 (-6).
    int neg_count = -static_cast<int>(s.count);
    switch (item.kind()) {
        case ItemKind::Block: return {0, *item.block_id(), neg_count};
        case ItemKind::Material: return {1, static_cast<std::uint32_t>(*item.material_id()), neg_count};
        case ItemKind::Tool: {
            const Tool& t = *item.as_tool();
            // Material weighs more than type: material 2, type 3 gives 2 * 65536 + 3 = 131075, so
            // tools group by material first.
            return {2, static_cast<std::uint32_t>(t.material) * 65536 + static_cast<std::uint32_t>(t.tool_type), neg_count};
        }
        case ItemKind::Armour: {
            const ArmourItem& a = *item.as_armour();
            return {3, static_cast<std::uint32_t>(a.material) * 65536 + static_cast<std::uint32_t>(a.slot), neg_count};
        }
        case ItemKind::Plan: return {4, 0, neg_count};
    }
    return {5, 0, neg_count};
}
}  // namespace

// Locked slots keep their contents and position and take no part in merging. Positions beyond the
// end of locked count as free.
std::vector<Slot> sort_slots(const std::vector<Slot>& slots, const std::vector<bool>& locked) {
    auto is_free = [&](std::size_t i) { return i >= locked.size() || !locked[i]; };
    std::vector<ItemStack> entries;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!is_free(i) || !slots[i]) continue;
        const ItemStack& s = *slots[i];
        unsigned n = s.count;
        const unsigned cap = s.item.stack_limit();
        if (s.item.is_block() || s.item.is_material()) {
            // Tops up entries collected so far before starting new ones: stacks of 40 and 30 with
            // a limit of 64 become 64 and 6.
            for (auto& e : entries) {
                if (n == 0) break;
                if (!e.item.stacks_with(s.item) || e.count >= cap) continue;
                unsigned moved = std::min(cap - e.count, n);
                e.count = static_cast<std::uint8_t>(e.count + moved);
                n -= moved;
            }
            while (n > 0) {
                unsigned put = std::min(cap, n);
                entries.push_back(ItemStack{s.item, static_cast<std::uint8_t>(put)});
                n -= put;
            }
        } else {
            entries.push_back(ItemStack{s.item, 1});
        }
    }
    // Stable, so entries with equal keys, such as two tools of the same kind with different wear,
    // keep their slot order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ItemStack& a, const ItemStack& b) { return sort_key(a) < sort_key(b); });

    std::vector<Slot> out = slots;
    std::size_t next = 0;
    // Entries fill the free slots from the front, and the free slots left over end up empty. They
    // all fit as long as no incoming stack was above its limit, since each then adds at most one
    // entry.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!is_free(i)) continue;
        out[i].reset();
        if (next < entries.size()) out[i] = std::move(entries[next++]);
    }
    return out;
}

}  // namespace morvatel
