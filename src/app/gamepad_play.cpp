/*
 * Builds one intent per player slot from keyboard, mouse and pads, and lets pads pause the game,
 * add players and move through the GUI. controller_events has to run first in a frame, since it
 * refreshes the one-shot flags the rest reads. latch_presses then stores the frame's presses in
 * each slot until tick_intents takes them. Slots and the renderer's per-player resources run in
 * parallel by position, so drop_in and remove_player change both and lay out the viewports again.
 */
#include "app/gamepad_play.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "app/combat_steps.hpp"
#include "app/crafting_frame.hpp"
#include "sim/state/leaving.hpp"
#include "ui/gui_integration.hpp"

namespace morvatel::gamepad_play {

namespace {

auto play_log() { return log::get("morvatel_engine::game_loop"); }

const GamepadSystem NO_PADS;

const GamepadSystem& pads_of(const GameState& gs) { return gs.players.gamepads ? gs.players.gamepads->system() : NO_PADS; }

}  // namespace

// The pad 0 fallback is not stored in the slot, so it ends once a second slot exists: slot 0
// without a pad then gives none.
std::optional<std::size_t> slot_pad(const std::vector<PlayerSlot>& slots, std::size_t i) {
    if (i >= slots.size()) return std::nullopt;
    if (slots[i].pad) return slots[i].pad;
    if (i == 0 && slots.size() == 1) return std::size_t{0};
    return std::nullopt;
}

std::vector<PlayerIntent> slot_intents(const InputState& keyboard, bool cursor_captured, const GamepadSystem& pads,
                                       const std::vector<PlayerSlot>& slots, double frame_time) {
    PlayerIntent k = keyboard.to_intent();
    k.cursor_captured = cursor_captured;
    std::vector<PlayerIntent> out(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::optional<PlayerIntent> pad;
        if (auto p = slot_pad(slots, i)) pad = pads.to_intent(*p, frame_time);
        // A disconnected pad gives no intent, so slot 0 falls back to the keyboard alone and
        // another slot keeps its default intent.
        if (i == 0) out[0] = pad ? merge_intents(k, *pad) : k;
        else if (pad) out[i] = *pad;
    }
    return out;
}

// Presses are combined with or: one seen in the first of three frames is still set at the tick,
// and two count as one.
void add_presses(PlayerIntent& into, const PlayerIntent& from) {
    into.jump_pressed = into.jump_pressed || from.jump_pressed;
    into.toggle_flight = into.toggle_flight || from.toggle_flight;
    into.drop_item = into.drop_item || from.drop_item;
}

// Overwrites instead of combining, because the frame's presses reach the tick through the waiting
// set. Clearing that set keeps a second tick from repeating them.
void take_presses(PlayerIntent& intent, PlayerIntent& waiting) {
    intent.jump_pressed = waiting.jump_pressed;
    intent.toggle_flight = waiting.toggle_flight;
    intent.drop_item = waiting.drop_item;
    waiting = {};
}

void latch_presses(GameState& gs) {
    auto intents = slot_intents(gs.hud.play.input, gs.display.cursor_captured, pads_of(gs), gs.players.slots, FRAME_PAD_FRAME_TIME);
    for (std::size_t i = 0; i < intents.size(); ++i) add_presses(gs.players.slots[i].tick_presses, intents[i]);
}

std::vector<PlayerIntent> tick_intents(GameState& gs) {
    auto intents = slot_intents(gs.hud.play.input, gs.display.cursor_captured, pads_of(gs), gs.players.slots, TICK_PAD_FRAME_TIME);
    // Every slot's waiting presses are used up before the silencing below, so a jump pressed while
    // a panel is open does not fire after it closes.
    for (std::size_t i = 0; i < intents.size(); ++i) take_presses(intents[i], gs.players.slots[i].tick_presses);
    for (std::size_t i = 0; i < intents.size(); ++i) {
        bool silenced = gs.players.slots[i].modal_panel_open();
        // The GUI's focus holds back slot 0 alone, the only slot fed by keyboard and mouse.
        if (i == 0) silenced = silenced || gs.p0_ui_modal_open() || gs.gui->wants_keyboard() || gs.gui->wants_pointer();
        if (silenced) silence_movement(intents[i]);
    }
    return intents;
}

void controller_events(GameState& gs) {
    if (!gs.players.gamepads) return;
    gs.players.gamepads->update();
    const GamepadSystem& pads = gs.players.gamepads->system();
    const bool lost = std::any_of(pads.pads.begin(), pads.pads.end(), [](const GamepadState& p) { return p.just_disconnected; });
    if (lost && std::holds_alternative<PlayingMode>(gs.mode)) {
        gs.release_cursor();
        gs.mode = PausedMode{};
        play_log()->info("Controller disconnected — pausing");
        // Returning here leaves a Start press of the same frame unread; otherwise it would lift
        // the pause at once.
        return;
    }
    for (std::size_t i = 0; i < pads.pads.size(); ++i) {
        auto intent = pads.to_intent(i, FRAME_PAD_FRAME_TIME);
        if (!intent || !intent->pad_start) continue;
        if (std::holds_alternative<PausedMode>(gs.mode)) {
            gs.mode = PlayingMode{};
            // The step clock restarts from now with an empty bank, so the time spent paused is not
            // made up in steps.
            gs.clocks.last_step_at = Clock::now();
            gs.clocks.step_bank = {};
            gs.capture_cursor();
        } else if (std::holds_alternative<PlayingMode>(gs.mode)) {
            for (std::size_t k = 0; k < gs.players.slots.size(); ++k) crafting_frame::close_panel(gs, k);
            gs.release_cursor();
            gs.mode = PausedMode{};
        }
        // One toggle per frame: if two pads press Start together, the second would undo the first.
        return;
    }
}

void layout_viewports(GameState& gs) {
    auto [w, h] = gs.surface_size();
    gs.display.screens = compute_screen_layout(gs.players.slots.size(), static_cast<std::uint32_t>(std::max(w, 0)),
                                       static_cast<std::uint32_t>(std::max(h, 0)));
    // The index check skips a screen with no player behind it. A height of 0 counts as 1 to avoid
    // dividing by zero.
    for (const Screen& sc : gs.display.screens)
        if (sc.index < gs.players.slots.size())
            gs.players.slots[sc.index].camera.aspect =
                static_cast<float>(sc.width) / static_cast<float>(std::max<std::uint32_t>(sc.height, 1));
}

void drop_in(GameState& gs) {
    const std::size_t n = gs.players.slots.size();
    if (n < 1 || n >= MAX_PLAYERS || !gs.players.gamepads) return;
    if (std::any_of(gs.players.slots.begin(), gs.players.slots.end(), [](const PlayerSlot& s) { return s.crafting.open; })) return;
    const GamepadSystem& pads = gs.players.gamepads->system();
    auto bound = [&](std::size_t p) {
        return std::any_of(gs.players.slots.begin(), gs.players.slots.end(), [&](const PlayerSlot& s) { return s.pad == p; });
    };
    std::optional<std::size_t> joiner;
    for (std::size_t p = 0; p < pads.pads.size() && !joiner; ++p)
        if (pads.pads[p].connected && pads.pads[p].south_pressed && !bound(p)) joiner = p;
    if (!joiner) return;
    const auto& first = gs.players.slots[0].position;
    // Newcomers stand apart along x: the second player 3 from slot 0, the third 6, the fourth 9.
    float offset = 3.0f * static_cast<float>(n);
    PlayerSlot slot = PlayerSlot::create(static_cast<std::uint32_t>(n), {first[0] + offset, first[1], first[2]}, 1.0f);
    // The owner number comes from a counter that is not wound back when a player leaves, unlike
    // the slot index, which is reused.
    slot.owner = TradeOwner::local(gs.players.next_owner_number++);
    slot.pad = joiner;
    slot.camera.fov_y = gs.display.settings.fov_y;
    slot.camera.zoom_fov = gs.display.settings.zoom_fov;
    slot.inventory.auto_refill = gs.display.settings.auto_refill;
    gs.players.slots.push_back(std::move(slot));
    if (gs.renderer) gs.renderer->players.resources.push_back(gs.renderer->create_player_resources());
    layout_viewports(gs);
    gs.hud.play.show(fmt::format("Player {} joined!", n + 1), 3.0);
    play_log()->info("Player {} joined via controller {}!", n + 1, *joiner);
}

// The crafting grid is emptied and the belongings handed over while the slot still exists; erasing
// it shifts the later slots and ends the use of leaver.
std::optional<std::string> remove_player(GameState& gs, std::size_t i) {
    if (gs.players.slots.size() < 2 || i >= gs.players.slots.size()) return std::nullopt;
    play_log()->info("Player {} leaving", i + 1);
    PlayerSlot& leaver = gs.players.slots[i];
    std::vector<ItemStack> grid = leaver.crafting.close_handing_back(leaver.inventory);
    combat_steps::put_panels_away(gs, i);
    auto left = leaving::hand_over(gs.sim, gs.player_list(), i, std::move(grid));
    for (const BlockChange& c : left.changes) {
        // Recorded as a world change too, so that a hosted server passes it to the guests on its
        // next step.
        gs.sim.changes.push_back(c);
        const ChunkKey k = chunk_key_of(c.x, c.y, c.z);
        // The chunk is meshed right here, so its queued remesh is dropped as redundant; a chunk
        // that is not loaded is skipped.
        gs.streaming.remesh_chunks.erase(k);
        if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
    }
    gs.players.slots.erase(gs.players.slots.begin() + static_cast<std::ptrdiff_t>(i));
    // With four players and slot 1 leaving, slots 2 and 3 move to 1 and 2, so the stored indices
    // are written anew.
    for (std::size_t k = 0; k < gs.players.slots.size(); ++k) gs.players.slots[k].index = static_cast<std::uint32_t>(k);
    if (gs.renderer && i < gs.renderer->players.resources.size())
        gs.renderer->players.resources.erase(gs.renderer->players.resources.begin() + static_cast<std::ptrdiff_t>(i));
    // Swings and sneaks are kept by position; the next tick rebuilds them.
    gs.hud.play.swing_ticks.clear();
    gs.hud.play.sneaking.clear();
    layout_viewports(gs);
    return std::move(left.notice);
}

// Without focus the direction itself is dropped. South and East are added either way, so d-pad
// down with South gives Tab, then Enter.
std::vector<NavKey> gamepad_nav_keys(const GamepadSystem& pads, bool focus) {
    std::vector<NavKey> keys;
    auto first = pads.first_connected();
    if (!first) return keys;
    const GamepadState& p = pads.pads[*first];
    const bool any_dpad = p.dpad_up_pressed || p.dpad_down_pressed || p.dpad_left_pressed || p.dpad_right_pressed;
    if (any_dpad && !focus) {
        keys.push_back(NavKey::Tab);
    } else {
        if (p.dpad_up_pressed) keys.push_back(NavKey::ArrowUp);
        if (p.dpad_down_pressed) keys.push_back(NavKey::ArrowDown);
        if (p.dpad_left_pressed) keys.push_back(NavKey::ArrowLeft);
        if (p.dpad_right_pressed) keys.push_back(NavKey::ArrowRight);
    }
    if (p.south_pressed) keys.push_back(NavKey::Enter);
    if (p.east_pressed) keys.push_back(NavKey::Escape);
    return keys;
}

bool inject_gamepad_nav(GuiIntegration& gui, const GamepadSystem& pads) {
    bool confirm = false;
    for (NavKey k : gamepad_nav_keys(pads, gui.nav_focused())) {
        switch (k) {
        case NavKey::Tab: gui.focus_first_widget(); break;
        case NavKey::ArrowUp: gui.press_nav_input(ImGuiNavInput_DpadUp); break;
        case NavKey::ArrowDown: gui.press_nav_input(ImGuiNavInput_DpadDown); break;
        case NavKey::ArrowLeft: gui.press_nav_input(ImGuiNavInput_DpadLeft); break;
        case NavKey::ArrowRight: gui.press_nav_input(ImGuiNavInput_DpadRight); break;
        case NavKey::Enter:
            gui.press_nav_input(ImGuiNavInput_Activate);
            confirm = true;
            break;
        case NavKey::Escape: gui.press_nav_input(ImGuiNavInput_Cancel); break;
        }
    }
    return confirm;
}

}  // namespace morvatel::gamepad_play
