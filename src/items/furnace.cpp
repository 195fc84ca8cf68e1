/*
 * Runs furnaces and burners one step at a time and moves items between their slots and the
 * player's inventory. smelt_step and tick_burner work on the same kind of record: burn_ticks holds
 * what is left of a fuel item already taken from its slot, and lit is the state whose changes they
 * report. fuel_value and smelt_result decide what burns and what smelts, and apply_slot_click asks
 * them too, so a click loads only what a step can use.
 */
#include "items/furnace.hpp"

#include <algorithm>

namespace morvatel::furnace {

// Values are burn steps. With COOK_STEPS at 200, the 4800 of Coal smelts 24 items, while the 40 of
// a Stick covers a fifth of one.
std::optional<std::uint32_t> fuel_value(const Item& item) {
    if (auto m = item.material_id()) {
        switch (*m) {
        case MaterialId::Stick: return 40;
        case MaterialId::Coal: return 4800;
        case MaterialId::GreenLog: return 600;
        case MaterialId::SeasonedLog: return 1200;
        case MaterialId::KilnDriedLog: return 2400;
        default: return std::nullopt;
        }
    }
    if (auto b = item.block_id()) {
        switch (*b) {
        case 7: return 1200;
        case 8: return 20;
        case 9: return 240;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<MaterialId> smelt_result(const Item& item) {
    auto m = item.material_id();
    if (!m) return std::nullopt;
    switch (*m) {
    case MaterialId::RawIron: return MaterialId::IronIngot;
    case MaterialId::Copper: return MaterialId::CopperIngot;
    case MaterialId::Tin: return MaterialId::TinIngot;
    default: return std::nullopt;
    }
}

namespace {

void use_one(Slot& s) {
    if (!s) return;
    if (s->count <= 1) s.reset();
    else --s->count;
}

}  // namespace

StepResult smelt_step(FurnaceData& f) {
    StepResult out;
    auto result = f.input ? smelt_result(f.input->item) : std::nullopt;
    // There must be space for one more ingot: an empty output, or the same ingot below 64. A
    // different ingot in the output blocks smelting.
    const bool room = !f.output || (result && f.output->item == Item::material(*result) && f.output->count < 64);
    const bool can = result && room;
    auto go_out = [&] {
        if (f.lit) {
            f.lit = false;
            out.lit_now = false;
        }
    };
    auto light = [&] {
        if (!f.lit) {
            f.lit = true;
            out.lit_now = true;
        }
    };
    // Progress on the current item is lost here, but burn_ticks keeps its remainder for the next
    // step that can smelt.
    if (!can) {
        f.cook_progress = 0;
        go_out();
        return out;
    }
    if (f.burn_ticks > 0) {
        --f.burn_ticks;
        const bool was = f.lit;
        f.lit = true;
        if (!was) out.lit_now = true;
        // Zero means no length is set; a nonzero value already in the record is kept until the
        // item is done.
        if (f.cook_time == 0) f.cook_time = COOK_STEPS;
        if (++f.cook_progress >= f.cook_time) {
            use_one(f.input);
            if (f.output) ++f.output->count;
            else f.output = ItemStack{Item::material(*result), 1};
            f.cook_progress = 0;
            f.cook_time = 0;
            out.smelted = true;
        }
        return out;
    }
    // Fuel is taken only when something can smelt. Lighting uses a step without cooking, and
    // cook_progress survives it, so five Sticks in a row finish one item.
    auto burn = f.fuel ? fuel_value(f.fuel->item) : std::nullopt;
    if (!burn) {
        go_out();
        return out;
    }
    f.burn_ticks = *burn;
    use_one(f.fuel);
    light();
    return out;
}

std::uint8_t tick_burner(FurnaceData& f) {
    if (f.burn_ticks > 0) {
        --f.burn_ticks;
    } else {
        auto burn = f.fuel ? fuel_value(f.fuel->item) : std::nullopt;
        if (!burn) {
            const bool was = f.lit;
            f.lit = false;
            return was ? 0 : 2;
        }
        // This call already counts as a burning step: 40 is stored as 39, and the fire lasts 40
        // calls.
        f.burn_ticks = *burn - 1;
        use_one(f.fuel);
    }
    const bool was = f.lit;
    f.lit = true;
    return was ? 2 : 1;
}

namespace {

void take_from(Slot& s, Inventory& inv, bool whole) {
    if (!s) return;
    unsigned n = whole ? s->count : 1;
    while (n-- > 0 && s) {
        // An item leaves the furnace only after the inventory took it, so a full inventory leaves
        // the rest in place.
        if (inv.add_item(ItemStack{s->item, 1})) break;
        use_one(s);
    }
}

// Moves up to `amount` items of the held stack into a furnace slot.
void load_from_hand(Slot& into, Inventory& inv, std::size_t held, unsigned space, bool whole) {
    Slot& hand = inv.slots[held];
    const unsigned want = std::min(space, whole ? unsigned{hand->count} : 1u);
    // A copy, because the hand slot may be emptied below while the item is still needed.
    const Item item = hand->item;
    const bool block = item.is_block();
    unsigned moved = 0;
    while (moved < want && inv.slots[held] && inv.slots[held]->item == item) {
        ItemStack one{item, 1};
        if (block) (void)inv.take_one_from_hotbar(held);
        else use_one(inv.slots[held]);
        ++moved;
        (void)one;
    }
    // Refilling waits until the loop is over, so a click never draws on the refill stack.
    if (block && !inv.slots[held] && moved > 0) inv.auto_refill_hotbar(held, ItemStack{item, 1});
    if (moved == 0) return;
    if (into) into->count = static_cast<std::uint8_t>(std::min(255u, unsigned{into->count} + moved));
    else into = ItemStack{item, static_cast<std::uint8_t>(moved)};
}

}  // namespace

void apply_slot_click(FurnaceData& f, Inventory& inv, std::size_t held_index, std::size_t slot, bool whole) {
    Slot* target = slot == 0 ? &f.input : slot == 1 ? &f.fuel : slot == 2 ? &f.output : nullptr;
    if (!target) return;
    const bool empty_hand = held_index >= HOTBAR_SLOTS || !inv.slots[held_index];
    // The output can only be emptied, whatever is held.
    if (slot == 2 || empty_hand) {
        take_from(*target, inv, whole);
        return;
    }
    const Item& held = inv.slots[held_index]->item;
    if (slot == 1) {
        if (!fuel_value(held) || (f.fuel && f.fuel->item != held)) return;
        const unsigned have = f.fuel ? f.fuel->count : 0;
        if (have >= 64) return;
        load_from_hand(f.fuel, inv, held_index, 64 - have, whole);
        return;
    }
    if (!smelt_result(held) || (f.input && f.input->item != held)) return;
    const unsigned have = f.input ? f.input->count : 0;
    const unsigned cap = held.stack_limit();
    if (have >= cap) return;
    load_from_hand(f.input, inv, held_index, cap - have, whole);
}

}  // namespace morvatel::furnace
