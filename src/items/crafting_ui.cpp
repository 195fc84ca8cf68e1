/*
 * Moves stacks between the crafting grid, the stack held on the cursor, the worn armour and the
 * inventory, and keeps the craftable result up to date. apply_click routes each click target to a
 * CraftingUi method, and pad_control turns gamepad presses into such targets. The methods share
 * grid, held and result; since click_result hands out the cached result, a change to the grid has
 * to be followed by update_result first. Closing puts everything into the bag and keeps what does
 * not fit in the grid or on the cursor, where the next open_with or close_handing_back finds it.
 */
#include "items/crafting_ui.hpp"

#include <algorithm>
#include <utility>

#include "items/item_info.hpp"
#include "items/recipe_book.hpp"

namespace morvatel {
namespace {

// The click rules shared by grid cells and inventory slots.
void click_stack(Slot& there, Slot& held, bool secondary) {
    // With an empty hand, the primary button takes the whole stack and the secondary the larger
    // half.
    if (!held) {
        if (!there) return;
        if (!secondary) {
            held = std::move(there);
            // A moved-from optional still counts as holding a value, so the slot must be reset or
            // the stack would seem to be in both places.
            there.reset();
            return;
        }
        std::uint8_t n = there->count;
        // Rounding down leaves the odd item with the hand: of 5, 2 stay and 3 are taken; of 1,
        // none stays and the slot is emptied.
        auto keep = static_cast<std::uint8_t>(n / 2);
        held = ItemStack{there->item, static_cast<std::uint8_t>(n - keep)};
        if (keep == 0) there.reset();
        else there->count = keep;
        return;
    }
    std::uint8_t limit = held->item.stack_limit();
    if (!there) {
        // A held stack may be above its limit, so only a full stack goes down: with 20 held and a
        // limit of 16, 16 are put and 4 stay on the cursor.
        std::uint8_t put = secondary ? 1 : std::min(held->count, limit);
        there = ItemStack{held->item, put};
        held->count = static_cast<std::uint8_t>(held->count - put);
        if (held->count == 0) held.reset();
        return;
    }
    if (there->item.stacks_with(held->item)) {
        // Returning on a full or overfull stack also keeps limit - count below from wrapping
        // round. With 10 of 16 there and 9 held, 6 move and 3 stay held.
        if (there->count >= limit) return;
        std::uint8_t move = secondary ? 1 : std::min<std::uint8_t>(static_cast<std::uint8_t>(limit - there->count), held->count);
        there->count = static_cast<std::uint8_t>(there->count + move);
        held->count = static_cast<std::uint8_t>(held->count - move);
        if (held->count == 0) held.reset();
        return;
    }
    // Unlike items change places, whichever button was used.
    std::swap(there, held);
}

// Pulls a stack towards the cursor during a drag and tells whether anything moved. Unlike a click,
// it never swaps, so sweeping over a different item leaves both as they were.
bool gather(Slot& there, Slot& held) {
    if (!there) return false;
    if (!held) {
        held = std::move(there);
        there.reset();
        return true;
    }
    if (!held->item.stacks_with(there->item)) return false;
    std::uint8_t limit = held->item.stack_limit();
    // A held stack already over its limit has room 0; a plain subtraction would wrap to a large
    // byte and take too much.
    std::uint8_t move = std::min<std::uint8_t>(static_cast<std::uint8_t>(limit > held->count ? limit - held->count : 0),
                                               there->count);
    if (move == 0) return false;
    held->count = static_cast<std::uint8_t>(held->count + move);
    there->count = static_cast<std::uint8_t>(there->count - move);
    if (there->count == 0) there.reset();
    return true;
}

// Lays down a single item per call, so a drag leaves one in each slot it passes. A full stack or a
// different item is left alone.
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
    // An empty slot comes back empty, so callers can pass every cell without testing it first.
    if (!stack) return std::nullopt;
    return inv.add_item(std::move(*stack));
}

}  // namespace

void CraftingUi::open_with(bool table, Inventory* bag) {
    open = true;
    table_mode = table;
    // A grid a full bag left behind hands back what the bag now has room for;
    // the rest waits in the cells in reach, or the whole grid opens.
    if (bag)
        for (auto& c : grid) c = stow(*bag, std::move(c));
    if (!table) {
        for (std::size_t i = 0; i < grid.size(); ++i) {
            // Only stacks lying outside the small grid need moving; each goes to the first empty
            // cell in reach.
            if (!grid[i] || cell_usable(i / 3, i % 3, false)) continue;
            for (std::size_t j = 0; j < grid.size() && grid[i]; ++j)
                if (cell_usable(j / 3, j % 3, false) && !grid[j]) grid[j] = std::exchange(grid[i], std::nullopt);
            // No cell in reach was free. Opening the whole grid keeps the stack clickable, since
            // click_grid_slot refuses cells that table_mode does not allow.
            if (grid[i]) table_mode = true;
        }
    }
    update_result();
    // Only the view is reset here. The held stack is left alone, as it may be one that close could
    // not put away.
    pad_focus.reset();
    book_open = false;
    search.clear();
    guide_trail.clear();
    uses_filter.reset();
}

// Needed after every change to the grid, because click_result does not match the grid again before
// handing out the result.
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
    // With 14 held, a limit of 16 and 4 made, 2 go onto the cursor and the other 2 must fit in the
    // bag. A different held item sends all 4 to the bag.
    if (held) {
        if (held->item.stacks_with(made.item)) {
            std::uint8_t limit = held->item.stack_limit();
            onto_held = std::min<std::uint8_t>(static_cast<std::uint8_t>(limit > held->count ? limit - held->count : 0),
                                               made.count);
        }
        std::uint8_t rest = static_cast<std::uint8_t>(made.count - onto_held);
        if (rest > 0) {
            // Tried on a copy, so that when the bag lacks room neither it nor the grid has
            // changed.
            Inventory trial = inv;
            if (trial.add_item(ItemStack{made.item, rest})) return false;
        }
    }
    // One item leaves each filled cell, which makes a click exactly one craft however large the
    // stacks are.
    for (auto& c : grid) {
        if (!c) continue;
        if (--c->count == 0) c.reset();
    }
    if (!held) {
        held = made;
    } else {
        held->count = static_cast<std::uint8_t>(held->count + onto_held);
        std::uint8_t rest = static_cast<std::uint8_t>(made.count - onto_held);
        // The trial above showed that this fits, so nothing comes back to be handled.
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
        // click_stack would put down at most one stack limit and leave the rest on the cursor.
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

// The inventory plays no part in the match, so result needs no refresh here, unlike in the grid
// drags.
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

// True only when grid and cursor both end up empty. In that case result is not refreshed, so each
// caller must reset or update it before it is used again.
bool CraftingUi::stow_all(Inventory& inv) {
    bool kept = false;
    for (auto& c : grid) {
        c = stow(inv, std::move(c));
        kept = kept || c.has_value();
    }
    held = stow(inv, std::move(held));
    if (!held && !kept) return true;
    update_result();
    return false;
}

std::uint32_t CraftingUi::close(Inventory& inv) {
    (void)stow_all(inv);
    if (held) (void)keep(*std::exchange(held, std::nullopt));  // the cursor, just emptied, takes it
    open = false;
    // Cleared after keep, which still sees the screen as open and would otherwise fill the result
    // again. The return value counts what the bag could not take.
    result.reset();
    pad_focus.reset();
    book_open = false;
    search.clear();
    guide_trail.clear();
    return items_kept();
}

Slot CraftingUi::keep(ItemStack stack) {
    // A like stack first, then an empty cell, those of the small grid before
    // the workbench's; the cursor is the last place.
    constexpr std::array<std::size_t, 9> ORDER{0, 1, 3, 4, 2, 5, 6, 7, 8};
    Slot left = stack;
    auto onto = [&left](Slot& there) {
        if (!left) return;
        if (!there) {
            there = std::exchange(left, std::nullopt);
            return;
        }
        if (!there->item.stacks_with(left->item)) return;
        const std::uint8_t limit = there->item.stack_limit();
        const auto move = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(there->count < limit ? limit - there->count : 0, left->count));
        there->count = static_cast<std::uint8_t>(there->count + move);
        left->count = static_cast<std::uint8_t>(left->count - move);
        if (left->count == 0) left.reset();
    };
    // Two passes, so that a like stack in a late cell is topped up before an earlier empty cell is
    // used. Once nothing is left, onto returns at once.
    for (std::size_t i : ORDER)
        if (grid[i]) onto(grid[i]);
    for (std::size_t i : ORDER)
        if (!grid[i]) onto(grid[i]);
    onto(held);
    // While closed, result stays empty; open_with works it out again.
    if (open) update_result();
    return left;
}

std::uint32_t CraftingUi::items_kept() const {
    // Summed in 32 bits, because nine cells and the cursor can together exceed what a byte count
    // holds.
    std::uint32_t n = held ? held->count : 0;
    for (const Slot& c : grid)
        if (c) n += c->count;
    return n;
}

// For callers that must not leave anything behind. Each slot is emptied as its stack is handed
// over, so the next open_with cannot bring the same items back.
std::vector<ItemStack> CraftingUi::close_handing_back(Inventory& inv) {
    std::vector<ItemStack> left;
    if (close(inv) == 0) return left;
    for (Slot& c : grid)
        if (c) left.push_back(*std::exchange(c, std::nullopt));
    if (held) left.push_back(*std::exchange(held, std::nullopt));
    return left;
}

bool CraftingUi::autofill_from_example(const crafting::Grid& example, Inventory& inv) {
    // Stowing first lets items already in the grid count as materials. If something does not fit,
    // the fill is given up with the leftovers still in place.
    if (!stow_all(inv)) return false;
    // One entry per distinct item with the number of cells it fills: an iron pickaxe gives ingots
    // 3, sticks 2.
    std::vector<std::pair<crafting::CraftSlot, std::uint32_t>> needs;
    for (const auto& e : example) {
        if (e.is_empty()) continue;
        auto it = std::find_if(needs.begin(), needs.end(), [&](const auto& n) { return n.first == e; });
        if (it == needs.end()) needs.emplace_back(e, 1);
        else ++it->second;
    }
    // Everything is checked before anything is taken, so a shortage on the last entry costs
    // nothing.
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
        // Taken one at a time from the first matching slot, so a need can be spread over several
        // small stacks.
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

void CraftingUi::open_recipe_book() {
    book_open = true;
    book_focus_search = true;
    book_row = 0;
    search.clear();
    uses_filter.reset();
}

void CraftingUi::open_uses(std::vector<std::uint32_t> cards) {
    book_open = true;
    book_focus_search = false;
    book_row = 0;
    search.clear();
    // An empty list still sets the filter, which is not the same as having none.
    uses_filter = std::move(cards);
}

bool CraftingUi::autofill_from_card(const crafting_catalogue::RecipeCard& card, Inventory& inv) {
    using crafting_catalogue::ingredient_matches;
    // Each example cell is served by the ingredient whose item it shows.
    std::array<const crafting_catalogue::RecipeIngredient*, 9> by_cell{};
    for (std::size_t i = 0; i < 9; ++i) {
        if (card.example[i].is_empty()) continue;
        for (const auto& ing : card.ingredients)
            if (crafting::CraftSlot::of(ItemStack{ing.item, 1}) == card.example[i]) by_cell[i] = &ing;
        // A cell that no ingredient accounts for cannot be filled by rule, so the card falls back
        // to its exact example items.
        if (!by_cell[i]) return autofill_from_example(card.example, inv);
    }
    if (!stow_all(inv)) return false;
    for (const auto& ing : card.ingredients) {
        unsigned need = 0, have = 0;
        // The need comes from the cells pointing at this very ingredient, not from its count
        // field: three such cells need 3.
        for (auto* p : by_cell) need += p == &ing;
        for (const auto& s : inv.slots)
            if (s && ingredient_matches(ing, s->item)) have += s->count;
        if (have < need) {
            update_result();
            return false;
        }
    }
    for (std::size_t i = 0; i < 9; ++i) {
        grid[i].reset();
        if (!by_cell[i]) continue;
        for (auto& s : inv.slots) {
            if (!s || !ingredient_matches(*by_cell[i], s->item)) continue;
            // The item found in the bag goes into the cell, not the one the example shows, so the
            // result comes from what was really used.
            grid[i] = ItemStack{s->item, 1};
            if (--s->count == 0) s.reset();
            break;
        }
    }
    update_result();
    return true;
}

namespace {

ClickOutcome swap_armour(CraftingUi& ui, WornArmour& worn, std::size_t index) {
    auto& piece = worn[index];
    if (!ui.held) {
        if (piece) {
            ui.held = ItemStack{Item{*piece}, 1};
            piece.reset();
        }
        return {};
    }
    // Only armour made for this very cell may go in; anything else leaves cursor and cell
    // unchanged.
    const ArmourItem* a = ui.held->item.as_armour();
    if (!a || static_cast<std::size_t>(a->slot) != index) return {};
    std::optional<ArmourItem> before = piece;
    // Copied before held is replaced below, since a refers to the held item.
    piece = *a;
    if (before) ui.held = ItemStack{Item{*before}, 1};
    else ui.held.reset();
    return {};
}

// Built once and kept, as it serves only to name items in messages.
const BlockRegistry& name_blocks() {
    static const BlockRegistry registry;
    return registry;
}

}  // namespace

ClickOutcome apply_click(CraftingUi& ui, Inventory& inv, WornArmour& worn, const ClickTarget& t) {
    using K = ClickTarget::Kind;
    const auto& cards = crafting_catalogue::catalogue();
    switch (t.kind) {
    case K::Nothing: return {};
    case K::GridCell:
        if (t.a < 3 && t.b < 3) ui.click_grid_slot(t.a, t.b, inv, t.secondary);
        return {};
    case K::ResultCell: {
        // Copied before the click, because click_result replaces ui.result with the match for what
        // remains in the grid.
        std::optional<ItemStack> made = ui.result;
        if (made && ui.click_result(inv)) return {made, {}};
        return {};
    }
    case K::InventoryCell:
        if (t.a < INVENTORY_SLOTS) ui.click_inventory_slot(t.a, inv.slots, t.secondary);
        return {};
    case K::InventoryDrag:
        if (t.a >= INVENTORY_SLOTS) return {};
        if (t.secondary) ui.drag_distribute_into_inventory(t.a, inv);
        else ui.drag_gather_from_inventory(t.a, inv.slots);
        return {};
    case K::GridDrag:
        if (t.a >= 3 || t.b >= 3) return {};
        if (t.secondary) ui.drag_distribute_into_grid(t.a, t.b);
        else ui.drag_gather_from_grid(t.a, t.b);
        ui.update_result();
        return {};
    case K::ArmourCell:
        if (t.a > 3) return {};
        return swap_armour(ui, worn, t.a);
    case K::OpenRecipeBook: ui.open_recipe_book(); return {};
    case K::OpenExplorer: return {};  // the explorer is the frame's
    case K::FillFromBag: {
        // The trail's last entry is the card being shown; the emptiness test must come first, as
        // back() needs an element.
        if (ui.guide_trail.empty() || ui.guide_trail.back() >= cards.size()) return {};
        const auto& card = cards[ui.guide_trail.back()];
        if (!ui.autofill_from_card(card, inv)) return {std::nullopt, "Not enough materials for " + card.title};
        return {};
    }
    case K::HideGuide: ui.guide_trail.clear(); return {};
    case K::GuideIngredient:
        if (t.a < cards.size()) ui.guide_trail.push_back(t.a);
        return {};
    case K::GuideBack:
        // The first card always stays; only HideGuide clears the trail.
        if (ui.guide_trail.size() >= 2) ui.guide_trail.pop_back();
        return {};
    case K::Sort: inv.sort_region(HOTBAR_SLOTS, INVENTORY_SLOTS); return {};
    case K::ToggleLock:
        if (t.a < INVENTORY_SLOTS) inv.locked[t.a] = !inv.locked[t.a];
        return {};
    case K::Trash:
        if (!ui.held) return {};
        ui.held.reset();
        return {std::nullopt, "Binned the held item"};
    case K::ShowUses: {
        if (t.a >= INVENTORY_SLOTS || !inv.slots[t.a]) return {};
        const Item item = inv.slots[t.a]->item;
        auto uses = crafting_catalogue::recipes_using(item);
        // Noted before the move below, which leaves uses without dependable contents.
        bool none = uses.empty();
        ui.open_uses(std::move(uses));
        if (none) return {std::nullopt, "Nothing uses " + item_name(item, name_blocks()) + " yet"};
        return {};
    }
    }
    return {};
}

// Directions are 0 up, 1 down, 2 left, 3 right, and n is the last grid row and column: 2 at the
// table, 1 otherwise. Positions are clamped first, so a focus left over from the larger grid still
// lands on a cell.
PadFocus pad_move(const PadFocus& at, std::uint8_t direction, bool table_mode) {
    const std::uint8_t n = table_mode ? 2 : 1;
    auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    if (auto* a = std::get_if<PadWornArmour>(&at)) {
        int s = std::min<int>(a->slot, 3);
        switch (direction) {
        case 0: return PadWornArmour{u8(std::max(s - 1, 0))};
        case 1: return s < 3 ? PadFocus{PadWornArmour{u8(s + 1)}} : PadFocus{PadInventorySlot{9}};
        case 3: return PadGridCell{u8(std::min<int>(s, n)), 0};
        default: return at;
        }
    }
    if (auto* g = std::get_if<PadGridCell>(&at)) {
        int r = std::min<int>(g->row, n), c = std::min<int>(g->col, n);
        switch (direction) {
        case 0: return r == 0 ? at : PadFocus{PadGridCell{u8(r - 1), u8(c)}};
        // Below the last row the focus enters the inventory three columns further right: grid
        // column 1 leads to slot 9 + 4 = 13.
        case 1: return r < n ? PadFocus{PadGridCell{u8(r + 1), u8(c)}} : PadFocus{PadInventorySlot{u8(9 + std::min(c + 3, 8))}};
        case 2: return c > 0 ? PadFocus{PadGridCell{u8(r), u8(c - 1)}} : PadFocus{PadWornArmour{u8(std::min(r, 3))}};
        default: return c < n ? PadFocus{PadGridCell{u8(r), u8(c + 1)}} : PadFocus{PadResultSlot{}};
        }
    }
    if (std::holds_alternative<PadResultSlot>(at)) {
        switch (direction) {
        case 1: return PadInventorySlot{17};
        // n / 2 picks the row beside the result: the middle one at the table, the top one in the
        // small grid.
        case 2: return PadGridCell{u8(n / 2), n};
        default: return at;
        }
    }
    // Slots 0 to 8 are the hotbar, which lies below the three rows 9 to 35. Up from hotbar slot 4
    // therefore goes to 31, the same column in the lowest row.
    int i = std::min<int>(std::get<PadInventorySlot>(at).index, 35);
    if (i < 9) {
        switch (direction) {
        case 0: return PadInventorySlot{u8(i + 27)};
        case 2: return PadInventorySlot{u8(std::max(i - 1, 0))};
        case 3: return PadInventorySlot{u8(std::min(i + 1, 8))};
        default: return PadInventorySlot{u8(i)};
        }
    }
    int col = (i - 9) % 9;
    switch (direction) {
    case 0:
        if (i >= 18) return PadInventorySlot{u8(i - 9)};
        // Leaving the top row upwards depends on the column: 0 and 1 go to the last armour cell, 2
        // to 6 to the grid's bottom row, 7 and 8 to the result. Column 5 becomes grid column 2 at
        // the table and 1 in the small grid.
        if (col <= 1) return PadWornArmour{3};
        if (col <= 6) return PadGridCell{n, u8(std::min(std::max(col - 3, 0), int{n}))};
        return PadResultSlot{};
    case 1: return PadInventorySlot{u8(i < 27 ? i + 9 : col)};
    case 2: return PadInventorySlot{u8(col == 0 ? i : i - 1)};
    default: return PadInventorySlot{u8(col == 8 ? i : i + 1)};
    }
}

// Focus and recipe book change here directly, while clicks are only returned as targets for the
// caller to apply.
std::vector<ClickTarget> pad_control(CraftingUi& ui, const PadPresses& p) {
    using K = ClickTarget::Kind;
    std::vector<ClickTarget> out;
    if (!ui.open) return out;
    if (ui.book_open) {
        auto visible = recipe_book_ui::visible_indices(ui.book_category, ui.search, ui.uses_filter);
        if (p.up && ui.book_row > 0) --ui.book_row;
        if (p.down && ui.book_row + 1 < visible.size()) ++ui.book_row;
        auto step_tab = [&](int by) {
            // Adding 8 before the remainder lets a step left from tab 0 wrap to (0 + 8 - 1) % 8 =
            // 7, and a step right from 7 come back to 0.
            ui.book_category = static_cast<std::uint32_t>((std::min<std::uint32_t>(ui.book_category, 7) + 8 + by) % 8);
            ui.search.clear();
            ui.book_row = 0;
            ui.uses_filter.reset();
        };
        if (p.lb) step_tab(-1);
        if (p.rb) step_tab(1);
        if (p.a) {
            // Listed again because a tab step in the same call may have changed what is visible.
            visible = recipe_book_ui::visible_indices(ui.book_category, ui.search, ui.uses_filter);
            if (!visible.empty()) {
                std::size_t row = std::min<std::size_t>(ui.book_row, visible.size() - 1);
                recipe_book_ui::apply_book_action(
                    ui, {recipe_book_ui::RecipeBookAction::Kind::ShowHowToPlace, visible[row]});
            }
        }
        if (p.y) ui.book_open = false;
        return out;
    }
    if (p.y) {
        ui.open_recipe_book();
        return out;
    }
    // The order must match the direction numbers pad_move expects.
    const bool dirs[4] = {p.up, p.down, p.left, p.right};
    for (std::uint8_t d = 0; d < 4; ++d) {
        if (!dirs[d]) continue;
        // The first press only places the focus on slot 0; later ones move it.
        ui.pad_focus = ui.pad_focus ? pad_move(*ui.pad_focus, d, ui.table_mode) : PadFocus{PadInventorySlot{0}};
    }
    if (!ui.pad_focus || !(p.a || p.x)) return out;
    // When both buttons are pressed, A wins and the click is a primary one.
    const bool secondary = !p.a;
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, PadWornArmour>) out.push_back({K::ArmourCell, secondary, f.slot, 0});
            else if constexpr (std::is_same_v<F, PadGridCell>) out.push_back({K::GridCell, secondary, f.row, f.col});
            else if constexpr (std::is_same_v<F, PadResultSlot>) out.push_back({K::ResultCell, secondary, 0, 0});
            else out.push_back({K::InventoryCell, secondary, f.index, 0});
        },
        *ui.pad_focus);
    return out;
}

CraftToggle toggle_player_crafting(CraftingUi& ui, Inventory& inv, std::uint32_t view_width) {
    // Closing comes before the width test, so a screen that is already open can be closed in a
    // view that has become too narrow.
    if (ui.open) return ui.close(inv) == 0 ? CraftToggle::Closed : CraftToggle::ClosedKeeping;
    if (view_width < MIN_CRAFTING_VIEW_WIDTH) return CraftToggle::TooSmall;
    ui.open_player_crafting(&inv);
    return CraftToggle::Opened;
}

}  // namespace morvatel
