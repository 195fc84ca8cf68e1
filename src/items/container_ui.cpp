/*
 * Carries out the container panel's clicks on a slot list and an inventory, both changed in place.
 * apply picks the operation; single-slot moves go through split, an offer to the other side and a
 * return of the remainder, while the bulk moves offer whole stacks slot by slot. Each operation
 * reports whether something changed.
 */
#include "items/container_ui.hpp"

#include <algorithm>
#include <set>

#include "items/chest.hpp"

namespace morvatel::chest_ui {

namespace {

// Blocks and materials by kind; other items never match.
std::optional<std::uint64_t> stack_kind(const Item& item) {
    // Without a key an item is left out of both matching moves, though take_all still offers it.
    if (!item.is_block() && !item.is_material()) return std::nullopt;
    return item_kind_key(item);
}

// Splits one item or the whole stack off a slot.
ItemStack split(Slot& s, bool whole) {
    // The last item empties the slot, so no stack with a count of zero stays behind.
    if (whole || s->count <= 1) {
        ItemStack all = std::move(*s);
        s.reset();
        return all;
    }
    --s->count;
    return ItemStack{s->item, 1};
}

// Returns what did not fit to the slot it came from.
void put_back(Slot& s, ItemStack left) {
    if (left.count == 0) return;
    // After a split the slot is empty or holds the rest of the same stack, so the remainder joins
    // what it came from.
    if (s && s->item.stacks_with(left.item)) s->count = static_cast<std::uint8_t>(s->count + left.count);
    else if (!s) s = std::move(left);
}

}  // namespace

bool withdraw_chest_slot(std::vector<Slot>& slots, std::size_t i, Inventory& inv, bool whole) {
    if (i >= slots.size() || !slots[i]) return false;
    ItemStack part = split(slots[i], whole);
    const unsigned offered = part.count;
    auto left = inv.add_item(part);
    const unsigned back = left ? left->count : 0;
    if (left) put_back(slots[i], std::move(*left));
    // Compares counts because a refused item is put back: one offered and one returned means
    // nothing moved.
    return back < offered;
}

bool deposit_to_chest(std::array<Slot, INVENTORY_SLOTS>& inv_slots, std::size_t i, std::vector<Slot>& slots,
                      bool whole) {
    if (i >= INVENTORY_SLOTS || !inv_slots[i]) return false;
    ItemStack part = split(inv_slots[i], whole);
    const unsigned offered = part.count;
    ItemStack left = chest::try_insert(slots, std::move(part));
    const unsigned back = left.count;
    if (back > 0) {
        if (!inv_slots[i]) inv_slots[i] = std::move(left);
        else {
            // The slot still holds the rest of the same stack: give it back there.
            put_back(inv_slots[i], std::move(left));
        }
    }
    return back < offered;
}

bool sort_container(std::vector<Slot>& slots) {
    auto sorted = sort_slots(slots, {});
    // An already sorted container reports no change and is not rewritten.
    if (sorted == slots) return false;
    slots = std::move(sorted);
    return true;
}

bool dump_matching(Inventory& inv, std::vector<Slot>& slots) {
    // Collected before the first move, so the test is against what the container held at the
    // click.
    std::set<std::uint64_t> held;
    for (const Slot& s : slots)
        if (s)
            if (auto k = stack_kind(s->item)) held.insert(*k);
    bool moved = false;
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
        Slot& s = inv.slots[i];
        if (inv.locked[i] || !s) continue;
        auto k = stack_kind(s->item);
        if (!k || !held.contains(*k)) continue;
        // Read before the move below, which leaves the slot occupied by a moved-from stack; the
        // slot must then be refilled or reset.
        const unsigned n = s->count;
        ItemStack left = chest::try_insert(slots, std::move(*s));
        if (left.count < n) moved = true;
        if (left.count > 0) s = std::move(left);
        else s.reset();
    }
    return moved;
}

namespace {
// A null filter lets each stack through; otherwise stacks without a key, or with one not in the
// set, stay put. An absent remainder from add_item counts as a full move.
bool offer_each(std::vector<Slot>& slots, Inventory& inv, const std::set<std::uint64_t>* only) {
    bool moved = false;
    for (Slot& s : slots) {
        if (!s) continue;
        if (only) {
            auto k = stack_kind(s->item);
            if (!k || !only->contains(*k)) continue;
        }
        const unsigned n = s->count;
        auto left = inv.add_item(std::move(*s));
        if (!left || left->count < n) moved = true;
        if (left) s = std::move(*left);
        else s.reset();
    }
    return moved;
}
}  // namespace

// The mirror of dump_matching: the kinds come from the inventory, locked slots included, and are
// fixed before the first stack moves in.
bool restock(std::vector<Slot>& slots, Inventory& inv) {
    std::set<std::uint64_t> carried;
    for (const Slot& s : inv.slots)
        if (s)
            if (auto k = stack_kind(s->item)) carried.insert(*k);
    return offer_each(slots, inv, &carried);
}

bool take_all(std::vector<Slot>& slots, Inventory& inv) { return offer_each(slots, inv, nullptr); }

bool may_remove_pack(const std::vector<Slot>& slots) {
    return std::none_of(slots.begin(), slots.end(), [](const Slot& s) { return s.has_value(); });
}

bool apply(const Action& a, std::vector<Slot>& slots, Inventory& inv) {
    using K = Action::Kind;
    switch (a.kind) {
    case K::Withdraw: return withdraw_chest_slot(slots, a.index, inv, a.whole);
    case K::Deposit: return deposit_to_chest(inv.slots, a.index, slots, a.whole);
    case K::Sort: return sort_container(slots);
    case K::DumpMatching: return dump_matching(inv, slots);
    case K::Restock: return restock(slots, inv);
    case K::TakeAll: return take_all(slots, inv);
    // These leave the contents alone, so the caller has to handle closing and pack removal itself.
    case K::Nothing:
    case K::Close:
    case K::RemovePack: return false;
    }
    return false;
}

}  // namespace morvatel::chest_ui
