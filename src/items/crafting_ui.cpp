#include "items/crafting_ui.hpp"

#include <algorithm>

namespace morvatel {
namespace {

// The click rules shared by grid cells and inventory slots.
void click_stack(Slot& there, Slot& held, bool secondary) {
    if (!held) {
        if (!there) return;
        if (!secondary) {
            held = std::move(there);
            there.reset();
            return;
        }
        std::uint8_t n = there->count;
        auto keep = static_cast<std::uint8_t>(n / 2);
        held = ItemStack{there->item, static_cast<std::uint8_t>(n - keep)};
        if (keep == 0) there.reset();
        else there->count = keep;
        return;
    }
    std::uint8_t limit = held->item.stack_limit();
    if (!there) {
        std::uint8_t put = secondary ? 1 : std::min(held->count, limit);
        there = ItemStack{held->item, put};
        held->count = static_cast<std::uint8_t>(held->count - put);
        if (held->count == 0) held.reset();
        return;
    }
    if (there->item.stacks_with(held->item)) {
        if (there->count >= limit) return;
        std::uint8_t move = secondary ? 1 : std::min<std::uint8_t>(static_cast<std::uint8_t>(limit - there->count), held->count);
        there->count = static_cast<std::uint8_t>(there->count + move);
        held->count = static_cast<std::uint8_t>(held->count - move);
        if (held->count == 0) held.reset();
        return;
    }
    std::swap(there, held);
}

bool gather(Slot& there, Slot& held) {
    if (!there) return false;
    if (!held) {
        held = std::move(there);
        there.reset();
        return true;
    }
    if (!held->item.stacks_with(there->item)) return false;
    std::uint8_t limit = held->item.stack_limit();
    std::uint8_t move = std::min<std::uint8_t>(static_cast<std::uint8_t>(limit > held->count ? limit - held->count : 0),
                                               there->count);
    if (move == 0) return false;
    held->count = static_cast<std::uint8_t>(held->count + move);
    there->count = static_cast<std::uint8_t>(there->count - move);
    if (there->count == 0) there.reset();
    return true;
}

bool distribute(Slot& there, Slot& held) {
    if (!held) return false;
    if (!there) {
        there = ItemStack{held->item, 1};
    } else if (there->item.stacks_with(held->item) && there->count < there->item.stack_limit()) {
        there->count = static_cast<std::uint8_t>(there->count + 1);
    } else {
        return false;
    }
    if (--held->count == 0) held.reset();
    return true;
}

// Puts a stack into the inventory; what does not fit is handed back.
Slot stow(Inventory& inv, Slot stack) {
    if (!stack) return std::nullopt;
    return inv.add_item(std::move(*stack));
}

}  // namespace

void CraftingUi::open_with(bool table) {
    open = true;
    table_mode = table;
    for (auto& c : grid) c.reset();
    result.reset();
    pad_focus.reset();
    book_open = false;
    search.clear();
    guide_trail.clear();
    uses_filter.reset();
}

void CraftingUi::update_result() {
    crafting::Grid g;
    for (std::size_t i = 0; i < 9; ++i) g[i] = crafting::CraftSlot::of(grid[i]);
    result = crafting::match_recipe(g);
}

bool CraftingUi::click_result(Inventory& inv) {
    if (!result) return false;
    ItemStack made = *result;
    // Work out where every item goes before spending anything.
    std::uint8_t onto_held = 0;
    if (held) {
        if (held->item.stacks_with(made.item)) {
            std::uint8_t limit = held->item.stack_limit();
            onto_held = std::min<std::uint8_t>(static_cast<std::uint8_t>(limit > held->count ? limit - held->count : 0),
                                               made.count);
        }
        std::uint8_t rest = static_cast<std::uint8_t>(made.count - onto_held);
        if (rest > 0) {
            Inventory trial = inv;
            if (trial.add_item(ItemStack{made.item, rest})) return false;
        }
    }
    for (auto& c : grid) {
        if (!c) continue;
        if (--c->count == 0) c.reset();
    }
    if (!held) {
        held = made;
    } else {
        held->count = static_cast<std::uint8_t>(held->count + onto_held);
        std::uint8_t rest = static_cast<std::uint8_t>(made.count - onto_held);
        if (rest > 0) inv.add_item(ItemStack{made.item, rest});
    }
    update_result();
    return true;
}

bool CraftingUi::click_grid_slot(std::size_t row, std::size_t col, Inventory&, bool secondary) {
    if (row > 2 || col > 2 || !cell_usable(row, col, table_mode)) return false;
    click_stack(grid[row * 3 + col], held, secondary);
    update_result();
    return true;
}

bool CraftingUi::click_inventory_slot(std::size_t index, std::array<Slot, INVENTORY_SLOTS>& slots, bool secondary) {
    if (index >= INVENTORY_SLOTS) return true;
    Slot& there = slots[index];
    // An empty slot takes the whole held stack, whatever its size.
    if (held && !there && !secondary) {
        there = std::move(held);
        held.reset();
        return true;
    }
    click_stack(there, held, secondary);
    return true;
}

bool CraftingUi::drag_gather_from_grid(std::size_t row, std::size_t col) {
    if (row > 2 || col > 2) return false;
    bool moved = gather(grid[row * 3 + col], held);
    update_result();
    return moved;
}

bool CraftingUi::drag_distribute_into_grid(std::size_t row, std::size_t col) {
    if (row > 2 || col > 2) return false;
    bool moved = distribute(grid[row * 3 + col], held);
    update_result();
    return moved;
}

bool CraftingUi::drag_gather_from_inventory(std::size_t index, std::array<Slot, INVENTORY_SLOTS>& slots) {
    if (index >= INVENTORY_SLOTS) return false;
    return gather(slots[index], held);
}

bool CraftingUi::drag_distribute_into_inventory(std::size_t index, Inventory& inv) {
    if (index >= INVENTORY_SLOTS) return false;
    return distribute(inv.slots[index], held);
}

void CraftingUi::end_drag() {
    drag_mode = DRAG_NONE;
    drag_visited.clear();
}

bool CraftingUi::close(Inventory& inv) {
    bool kept = false;
    for (auto& c : grid) {
        c = stow(inv, std::move(c));
        kept = kept || c.has_value();
    }
    held = stow(inv, std::move(held));
    if (held || kept) {
        update_result();
        return false;
    }
    open = false;
    result.reset();
    pad_focus.reset();
    book_open = false;
    search.clear();
    guide_trail.clear();
    return true;
}

bool CraftingUi::autofill_from_example(const crafting::Grid& example, Inventory& inv) {
    for (auto& c : grid) {
        c = stow(inv, std::move(c));
        if (c) {
            update_result();
            return false;
        }
    }
    held = stow(inv, std::move(held));
    if (held) {
        update_result();
        return false;
    }
    std::vector<std::pair<crafting::CraftSlot, std::uint32_t>> needs;
    for (const auto& e : example) {
        if (e.is_empty()) continue;
        auto it = std::find_if(needs.begin(), needs.end(), [&](const auto& n) { return n.first == e; });
        if (it == needs.end()) needs.emplace_back(e, 1);
        else ++it->second;
    }
    for (const auto& [what, need] : needs) {
        std::uint32_t have = 0;
        for (const auto& s : inv.slots)
            if (crafting::CraftSlot::of(s) == what) have += s->count;
        if (have < need) {
            update_result();
            return false;
        }
    }
    for (const auto& [what, need] : needs) {
        for (std::uint32_t k = 0; k < need; ++k) {
            for (auto& s : inv.slots) {
                if (crafting::CraftSlot::of(s) != what) continue;
                if (--s->count == 0) s.reset();
                break;
            }
        }
    }
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& e = example[i];
        if (e.kind == crafting::CraftSlot::Kind::Block) grid[i] = ItemStack{Item::block(e.id), 1};
        else if (e.kind == crafting::CraftSlot::Kind::Material)
            grid[i] = ItemStack{Item::material(static_cast<MaterialId>(e.id)), 1};
        else grid[i].reset();
    }
    update_result();
    return true;
}

CraftToggle toggle_player_crafting(CraftingUi& ui, Inventory& inv, std::uint32_t view_width) {
    if (ui.open) return ui.close(inv) ? CraftToggle::Closed : CraftToggle::CloseRefused;
    if (view_width < MIN_CRAFTING_VIEW_WIDTH) return CraftToggle::TooSmall;
    ui.open_player_crafting();
    return CraftToggle::Opened;
}

bool apply_click(CraftingUi& ui, Inventory& inv, const ClickTarget& t) {
    using K = ClickTarget::Kind;
    switch (t.kind) {
    case K::GridCell:
        if (t.a < 3 && t.b < 3) ui.click_grid_slot(t.a, t.b, inv, t.secondary);
        return false;
    case K::ResultSlot: return ui.click_result(inv);
    case K::InventorySlot:
        if (t.a < INVENTORY_SLOTS) ui.click_inventory_slot(t.a, inv.slots, t.secondary);
        return false;
    case K::SortInventory: inv.sort_region(HOTBAR_SLOTS, INVENTORY_SLOTS); return false;
    case K::ToggleLock:
        if (t.a < INVENTORY_SLOTS) inv.locked[t.a] = !inv.locked[t.a];
        return false;
    case K::BinHeld: ui.held.reset(); return false;
    default: return false;
    }
}

}  // namespace morvatel
