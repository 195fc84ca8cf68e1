/*
 * Panel input is gathered first and carried out later: pad_control and the draw functions queue
 * what each player asked for in a Requests, tagged with the player's slot index, and apply works
 * through the queues. Clicks run before book actions, and those before explorer results. The open
 * panels themselves live in each PlayerSlot, where the toggle, close and escape functions change
 * them directly, without the queue.
 */
#include "app/crafting_frame.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "commands/builtins.hpp"
#include "items/crafting_catalogue.hpp"
#include "scenario/builtins.hpp"
#include "ui/crafting_panel.hpp"
#include "ui/recipe_book_ui.hpp"

namespace morvatel::crafting_frame {

// A slot takes part only with its crafting panel open and a connected pad. The stored pad index is
// checked against the pad list first: index 2 with two pads listed is skipped instead of read past
// the end.
void pad_control(GameState& gs, Requests& out) {
    if (!gs.players.gamepads) return;
    const GamepadSystem& pads = gs.players.gamepads->system();
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        PlayerSlot& s = gs.players.slots[i];
        if (!s.crafting.open || !s.pad || *s.pad >= pads.pads.size() || !pads.pads[*s.pad].connected) continue;
        const auto& p = pads.pads[*s.pad];
        // Filled by position, so the order must match the fields of PadPresses; a swapped pair
        // would compile and exchange two buttons.
        PadPresses presses{p.dpad_up_pressed,   p.dpad_down_pressed,   p.dpad_left_pressed,
                           p.dpad_right_pressed, p.south_pressed,       p.west_pressed,
                           p.north_pressed,      p.left_bumper_pressed, p.right_bumper_pressed};
        for (const ClickTarget& t : morvatel::pad_control(s.crafting, presses)) out.clicks.emplace_back(i, t);
    }
}

// The order of the hints decides. Names that resolve to no item, and items no recipe makes, are
// passed over.
std::optional<std::uint32_t> first_hinted_card(const std::vector<std::string>& hints) {
    for (const std::string& name : hints) {
        auto stack = commands::give::resolve_item(name, 1);
        if (!stack) continue;
        if (auto index = crafting_catalogue::recipe_index_for_output(stack->item))
            return static_cast<std::uint32_t>(*index);
    }
    return std::nullopt;
}

void show_scenario_hint(CraftingUi& ui, const std::optional<ScenarioState>& scenario) {
    // A trail already shown is left alone, so calling this again does not replace the guide the
    // player is following.
    if (!scenario || !ui.open || !ui.guide_trail.empty()) return;
    if (std::any_of(ui.grid.begin(), ui.grid.end(), [](const Slot& c) { return c.has_value(); })) return;
    if (auto card = first_hinted_card(trial_recipe_hints_for_display(scenario->def.display_name)))
        ui.guide_trail = {*card};
}

// Opening starts from a fresh state with an empty item list, which the first draw fills.
void toggle_explorer(PlayerSlot& slot) {
    if (slot.explorer) slot.explorer.reset();
    else slot.explorer = inventory_explorer::ExplorerState{};
}

namespace {

void draw_explorer_of(GameState& gs, const hud_ui::Viewport& vp, std::size_t player, Requests& out) {
    PlayerSlot& slot = gs.players.slots[player];
    // The list is built once per opening and kept in the explorer's state, so later frames do not
    // enumerate the registry again. Callers must have checked that the explorer is open.
    if (slot.explorer->entries.empty()) slot.explorer->entries = inventory_explorer::enumerate_all_items(gs.sim.registry);
    out.explorer.emplace_back(player, inventory_explorer::draw_inventory_explorer(
                                          *gs.gui, vp, player, gs.sim.play_mode == PlayMode::Creative, slot.inventory,
                                          *slot.explorer, slot.explorer->entries));
}

}  // namespace

// With crafting closed this draws nothing, even if the explorer is open; draw_explorer covers that
// case. Using both for one player in a frame with both panels open would draw the explorer twice
// and queue two results.
bool draw(GameState& gs, const hud_ui::Viewport& vp, std::size_t player, Requests& out) {
    PlayerSlot& slot = gs.players.slots[player];
    if (!slot.crafting.open) return false;
    if (slot.crafting.book_open) {
        out.book.emplace_back(player, recipe_book_ui::draw_recipe_book(*gs.gui, vp, player, slot.crafting, slot.inventory));
    } else {
        out.clicks.emplace_back(player, crafting_panel::draw(*gs.gui, vp, player, slot.crafting, slot.inventory,
                                                             slot.armour, gs.sim.registry,
                                                             gs.sim.play_mode == PlayMode::Creative));
    }
    if (slot.explorer) draw_explorer_of(gs, vp, player, out);
    return true;
}

bool draw_explorer(GameState& gs, const hud_ui::Viewport& vp, std::size_t player, Requests& out) {
    if (!gs.players.slots[player].explorer) return false;
    draw_explorer_of(gs, vp, player, out);
    return true;
}

void apply(std::vector<PlayerSlot>& slots, PlayState& play, const BlockRegistry& blocks, const Requests& requests,
           std::vector<ChallengeNote>* notes) {
    for (const auto& [i, target] : requests.clicks) {
        // The index was recorded when the request was queued, so it is checked against the slots
        // as they are now.
        if (i >= slots.size()) continue;
        PlayerSlot& s = slots[i];
        if (target.kind == ClickTarget::Kind::OpenExplorer) {
            // A click on this target only opens: two of them in one queue leave the explorer open
            // instead of toggling it shut.
            if (!s.explorer) toggle_explorer(s);
            continue;
        }
        // Clicks are applied one by one, each seeing the grid and inventory the one before it
        // left.
        ClickOutcome done = apply_click(s.crafting, s.inventory, s.armour, target);
        if (!done.status.empty()) play.show_to(i, done.status, 2.0);
        if (!done.crafted) continue;
        if (notes) notes->push_back({i, ChallengeEvent::of(ChallengeEvent::Kind::CraftItem)});
        // An item without a material id is treated as a Stick, which has no case here and so gives
        // no hint.
        switch (done.crafted->item.material_id().value_or(MaterialId::Stick)) {
        case MaterialId::RecallWhistle:
            play.hint_once(1, "Recall Whistle: right-click to call your pets and mounts to you.", 5.0);
            break;
        case MaterialId::ReachClaw:
            play.hint_once(2, "Reach Claw: reach 2 blocks further while you hold it.", 5.0);
            break;
        case MaterialId::CatTreat: play.hint_once(3, "Cat Treat always tames a cat on the first try.", 5.0); break;
        default: break;
        }
    }
    for (const auto& [i, action] : requests.book)
        if (i < slots.size()) recipe_book_ui::apply_book_action(slots[i].crafting, action);
    for (const auto& [i, result] : requests.explorer) {
        if (i >= slots.size()) continue;
        // The text that give returns is shown to the player; a result that is neither Give nor
        // Close does nothing.
        if (auto* give = std::get_if<inventory_explorer::Give>(&result))
            play.show_to(i, inventory_explorer::give(slots[i].inventory, give->stack, blocks), 2.0);
        else if (std::holds_alternative<inventory_explorer::Close>(result))
            slots[i].explorer.reset();
    }
}

std::string kept_in_grid_line(std::uint32_t items) {
    // One item reads "1 item stays ... to take it back", three read "3 items stay ... to take them
    // back".
    return fmt::format("Your bag is full: {} item{} stay{} in the crafting grid. Make room and press E to take {} back.",
                       items, items == 1 ? "" : "s", items == 1 ? "s" : "", items == 1 ? "it" : "them");
}

void close_panel(GameState& gs, std::size_t player) {
    PlayerSlot& s = gs.players.slots[player];
    if (!s.crafting.open) return;
    // Whatever the inventory cannot take stays in the closed grid, and the message appears only
    // when that count is above zero.
    if (const std::uint32_t kept = s.crafting.close(s.inventory); kept > 0)
        gs.hud.play.show_to(player, kept_in_grid_line(kept), 5.0);
}

bool escape(GameState& gs) {
    if (gs.players.slots.empty()) return false;
    if (gs.players.slots[0].explorer) {
        gs.players.slots[0].explorer.reset();
        return true;
    }
    if (!gs.players.slots[0].crafting.open) return false;
    CraftingUi& ui = gs.players.slots[0].crafting;
    // Each press closes one layer: with explorer, book and panel all open it takes three presses,
    // and a fourth returns false.
    if (ui.book_open) ui.book_open = false;
    else close_panel(gs, 0);
    return true;
}

}  // namespace morvatel::crafting_frame
