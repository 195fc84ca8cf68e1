#include "app/play_frame.hpp"

#include <algorithm>

#include "app/camera_frame.hpp"
#include "app/crafting_frame.hpp"
#include "app/game_state.hpp"
#include "app/gamepad_play.hpp"
#include "app/host.hpp"
#include "app/input_message.hpp"
#include "app/interaction.hpp"
#include "app/mailbox_frame.hpp"
#include "app/menu_flow.hpp"
#include "app/player_steps.hpp"
#include "app/remote_play.hpp"
#include "app/replay.hpp"
#include "app/run_start.hpp"
#include "app/scenario_play.hpp"
#include "app/sky.hpp"
#include "app/skin_paint_frame.hpp"
#include "app/workshop_frame.hpp"

namespace morvatel {

bool GameState::p0_ui_modal_open() const {
    if (hud.screens_ui.chat.open || hud.screens_ui.map.open || hud.screens_ui.fund) return true;
    if (scenario.challenge_board_open || workshop.wardrobe_open || workshop.painter.open || rig_studio.open || scenario_play::end_screen_up(scenario) ||
        trial.result)
        return true;
    if (players.skins.paint.panel_open && players.skins.paint.session) return true;
    return !players.slots.empty() && players.slots[0].modal_panel_open();
}

}  // namespace morvatel

namespace morvatel::play_frame {

CursorMove cursor_gate_move(bool playing, bool panel_open, bool has_focus, bool captured) {
    if (!playing) return CursorMove::Keep;
    if (panel_open || !has_focus) return captured ? CursorMove::Release : CursorMove::Keep;
    return captured ? CursorMove::Keep : CursorMove::Capture;
}

void cursor_gate(GameState& gs) {
    const bool panel = gs.p0_ui_modal_open() || (!gs.players.slots.empty() && gs.players.slots[0].dead);
    const bool focus = !gs.window || gs.window->has_focus();
    switch (cursor_gate_move(std::holds_alternative<PlayingMode>(gs.mode), panel, focus, gs.display.cursor_captured)) {
    case CursorMove::Release: gs.release_cursor(); break;
    case CursorMove::Capture: gs.capture_cursor(); break;
    case CursorMove::Keep: break;
    }
}

PlayWorld world_of(GameState& gs) {
    PlayWorld pw{gs.sim, gs.players.slots, gs.hud.play, gs.sim.changes};
    pw.steps_this_frame = gs.clocks.steps_this_frame;
    if (remote_play::joined(gs.net)) pw.joined = gs.net.remote_game.get();
    pw.rebuild_chunk_at = [&gs](BlockPos p) { gs.rebuild_chunk_at(p); };
    pw.queue_light_remesh = [&gs](BlockPos p) { gs.queue_light_remesh(p); };
    pw.build_guide = &gs.plans.build_guide;
    return pw;
}

namespace {

struct FramePhase {
    std::string_view name;
    void (*run)(GameState&);
};

void phase_streaming(GameState& gs) { gs.stream_chunks(); }
void phase_intake(GameState& gs) { remote_play::intake(gs); }
void phase_fixed_steps(GameState& gs) { gs.clocks.steps_this_frame = gs.run_fixed_steps(Clock::now()); }
void phase_footsteps(GameState& gs) { frame_effects::footsteps(gs, Clock::now()); }
void phase_effects(GameState& gs) {
    gs.hud.play.show_notices(gs.sim.notices);
    frame_effects::play_sim_effects(gs);
    frame_effects::run(gs, Clock::now());
}
void phase_remesh(GameState& gs) { gs.process_dirty_meshes(); }

// In order. Presses are latched after a pad may have joined and before the
// steps, so each press reaches exactly one tick.
constexpr FramePhase PLAY_PHASES[] = {
    {"column streaming", phase_streaming},
    {"start line", run_start::frame},
    {"drop-in players", gamepad_play::drop_in},
    {"network intake", phase_intake},
    {"press latch", gamepad_play::latch_presses},
    {"fixed steps", phase_fixed_steps},
    {"mailbox arrivals", mailbox_frame::show_arrivals},
    {"footsteps", phase_footsteps},
    {"intents and interaction", interact},
    {"effects", phase_effects},
    {"hud", draw_hud},
    {"re-mesh", phase_remesh},
};

}  // namespace

void run_playing(GameState& gs, std::vector<std::string_view>* trace) {
    for (const FramePhase& phase : PLAY_PHASES) {
        if (trace) trace->push_back(phase.name);
        phase.run(gs);
        // A lost connection or a finished world ends play: the rest waits for the next mode.
        if (!std::holds_alternative<PlayingMode>(gs.mode)) return;
    }
}

std::vector<std::string_view> play_phase_names() {
    std::vector<std::string_view> out;
    for (const FramePhase& phase : PLAY_PHASES) out.push_back(phase.name);
    return out;
}

void toggle_crafting(GameState& gs, std::size_t i) {
    std::uint32_t width = 0;
    for (const Screen& sc : gs.display.screens)
        if (sc.index == i) width = sc.width;
    if (gs.display.screens.empty()) width = static_cast<std::uint32_t>(std::max(gs.surface_size().first, 0));
    PlayerSlot& s = gs.players.slots[i];
    switch (toggle_player_crafting(s.crafting, s.inventory, width)) {
    case CraftToggle::TooSmall: gs.hud.play.show("Window too small for crafting — make the window bigger", 3.0); break;
    case CraftToggle::ClosedKeeping:
        gs.hud.play.show_to(i, crafting_frame::kept_in_grid_line(s.crafting.items_kept()), 5.0);
        break;
    case CraftToggle::Opened: crafting_frame::show_scenario_hint(s.crafting, gs.scenario.state); break;
    case CraftToggle::Closed: break;
    }
}

void interact(GameState& gs) {
    PlayWorld pw = world_of(gs);
    const GamepadSystem none;
    const GamepadSystem& pads = gs.players.gamepads ? gs.players.gamepads->system() : none;
    auto intents = gamepad_play::slot_intents(gs.hud.play.input, gs.display.cursor_captured, pads, gs.players.slots, FRAME_PAD_FRAME_TIME);
    // Only player 1 looks with the mouse; pads turn their players below.
    // Player 1's screen also holds the game's own screens (map, chat, dialogs).
    auto panel_open = [&gs](std::size_t i) { return i == 0 ? gs.p0_ui_modal_open() : gs.players.slots[i].modal_panel_open(); };
    for (std::size_t i = 0; i < intents.size(); ++i)
        intents[i].look_delta = i == 0 && !panel_open(i) ? gs.hud.play.input.mouse_delta : std::array<double, 2>{};
    camera_frame::before_slots(gs, intents);
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        PlayerIntent intent = intents[i];
        if (panel_open(i)) silence_movement(intent);
        PlayerSlot& s = gs.players.slots[i];
        // Pad look turns the view directly; the mouse goes through its sensitivity.
        if (auto p = gamepad_play::slot_pad(gs.players.slots, i)) {
            if (auto pad = pads.to_intent(*p, FRAME_PAD_FRAME_TIME);
                pad && !s.dead && (std::abs(pad->look_delta[0]) > 0.001 || std::abs(pad->look_delta[1]) > 0.001)) {
                s.yaw -= static_cast<float>(pad->look_delta[0]);
                s.pitch = std::clamp(s.pitch - static_cast<float>(pad->look_delta[1]), -MAX_PITCH, MAX_PITCH);
            }
        }
        // Y belongs to the recipe book while the panel is open.
        if (intent.pad_north && !s.crafting.open) gs.hud.debug_hud = !gs.hud.debug_hud;
        // A block's window keeps the inventory key to itself: E never opens crafting over it.
        const bool block_window = s.chest_panel || s.furnace_panel || s.vendor_panel || s.sign_panel;
        // While a plan is aimed, E turns it.
        // Nor over the face painter, which holds player 1's whole screen.
        const bool painting = i == 0 && gs.workshop.painter.open;
        if (intent.toggle_crafting && !s.dead && !block_window && !s.plan_placement && !painting &&
            !(i == 0 && gs.hud.screens_ui.map.open))
            toggle_crafting(gs, i);
        // The furnace's help line promises that E closes it.
        if (intent.toggle_crafting && s.furnace_panel) s.furnace_panel.reset();
        if (intent.key_b && !s.dead && !painting) crafting_frame::toggle_explorer(s);
        // While the chat is open the keyboard types; player 1 stands still.
        if (i == 0 && gs.hud.screens_ui.chat.open) intent = PlayerIntent{};
        // A returning player stands still until their kept bag is back.
        if (i == 0 && remote_play::waits_for_bag(gs.net)) intent = PlayerIntent{};
        // The face painter holds player 1's hands: nothing in the world is touched behind it.
        if (i == 0 && gs.workshop.painter.open) intent = PlayerIntent{};
        // A finished scenario's screen holds every player: nothing is broken or used behind it.
        if (scenario_play::end_screen_up(gs.scenario) || (i == 0 && gs.trial.result)) intent = PlayerIntent{};
        CameraMode mode_before = s.camera.mode;
        if (i == 0) exhibit_pictures::collect(gs, intent);
        const PlayerIntent workshop_intent = intent;
        workshop_frame::edit_before_use(gs, i, intent, !panel_open(i));
        interaction::run_slot(pw, i, intent, gs.display.settings.mouse_sensitivity);
        if (!panel_open(i)) workshop_frame::run_slot(gs, i, workshop_intent);
        // The painter's keys and its panel's requests still count while the panel has the pointer.
        else if (i == 0 && gs.players.skins.paint.panel_open) skin_paint_frame::step(gs, workshop_intent);
        camera_frame::after_slot(gs, i, mode_before);
        if (gs.renderer && (s.plan_placement || s.ghost_shown)) {
            if (!s.plan_placement) s.ghost.clear();
            gs.renderer->set_ghost_wireframe(i, s.ghost, s.ghost_colour);
            s.ghost_shown = s.plan_placement.has_value();
        }
        if (gs.renderer) {
            gs.renderer->set_block_highlight(i, s.highlight, s.highlight_thin);
            gs.renderer->set_crack_overlay(i, s.crack);
        }
    }
    scenario_play::take_notes(gs);
    workshop_frame::advance(gs);
    exhibit_pictures::reorient(gs);
}

void after_step(GameState& gs) {
    ++gs.hud.play.input_sequence;
    exhibit_pictures::after_step(gs);
    scenario_play::take_notes(gs);
    scenario_play::fixed_step(gs);
    replay::record_step(gs);
    if (remote_play::joined(gs.net)) remote_play::send_step_input(gs);
    else if (host::hosting(gs.net)) host::step(gs);
    else input_message::drop_unsent(gs.sim.changes, false);
}

void end_frame(GameState& gs) { gs.hud.play.input.end_frame(gs.clocks.steps_this_frame > 0); }

}  // namespace morvatel::play_frame
