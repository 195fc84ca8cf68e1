#include "app/desktop.hpp"

#include <SDL.h>

#include "app/block_panels.hpp"
#include "app/crafting_frame.hpp"
#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/play_screens.hpp"
#include "app/scenario_play.hpp"
#include "app/skin_look.hpp"
#include "app/talk_frame.hpp"
#include "app/rig_studio_frame.hpp"
#include "app/wardrobe_frame.hpp"
#include "app/workshop_frame.hpp"
#include "common/log.hpp"

namespace morvatel {

void escape_one_level(GameState& gs) {
    const bool menu = std::holds_alternative<MenuMode>(gs.mode);
    const bool paused = std::holds_alternative<PausedMode>(gs.mode);
    // A dropdown's list on a screen closes before the screen does. (A text
    // field being edited holds the keyboard and lets go of Escape itself.)
    if ((menu || paused) && gs.gui && gs.gui->popup_open()) {
        gs.gui->close_popups();
        return;
    }
    if (std::holds_alternative<SplashMode>(gs.mode)) {
        gs.mode = MenuMode{};
    } else if (menu) {
        // An open lobby dialog closes first; only a bare lobby quits.
        if (gs.hud.ui.lobby && !std::holds_alternative<NoDialog>(gs.hud.ui.lobby->dialog)) gs.hud.ui.lobby->dialog = NoDialog{};
        else if (gs.showcase.kiosk) {
            gs.showcase.exit = true;
            gs.release_cursor();
        } else gs.display.quit_requested = true;
    } else if (std::holds_alternative<PlayingMode>(gs.mode)) {
        gs.release_cursor();
        gs.hud.play.input.primary_held = gs.hud.play.input.secondary_held = false;
        gs.mode = PausedMode{};
    } else if (paused) {
        // The panels opened from the pause menu go back to it, one level at a time.
        if (gs.hud.ui.settings_open) {
            gs.hud.ui.settings_open = false;
        } else if (gs.players.skins.panel.open) {
            skin_look::act_on(gs, menu::skin_action::Close{});
        } else {
            gs.mode = PlayingMode{};
            gs.clocks.last_step_at = Clock::now();
            gs.clocks.step_bank = {};
            gs.capture_cursor();
        }
    }
}

void handle_key_down(GameState& gs, const SDL_KeyboardEvent& key, bool gui_consumed) {
    if (key.repeat) return;
    const bool playing = std::holds_alternative<PlayingMode>(gs.mode);
    // An open chat owns the keyboard: its field sees every key, Escape included.
    if (playing && gs.hud.screens_ui.chat.open) {
        SDL_Scancode k = key.keysym.scancode;
        if (k == SDL_SCANCODE_RETURN || k == SDL_SCANCODE_KP_ENTER) gs.hud.screens_ui.chat.enter_pressed = true;
        if (k == SDL_SCANCODE_ESCAPE) gs.hud.screens_ui.chat.escape_pressed = true;
        const auto page = static_cast<std::ptrdiff_t>(chat_ui::VISIBLE_LINES);
        if (k == SDL_SCANCODE_PAGEUP) gs.hud.screens_ui.chat.scroll_by(page);
        if (k == SDL_SCANCODE_PAGEDOWN) gs.hud.screens_ui.chat.scroll_by(-page);
        return;
    }
    // Escape closes the explorer, the recipe book, the crafting panel, a block panel or
    // a conversation before it pauses, even from a search field.
    if (playing && key.keysym.scancode == SDL_SCANCODE_ESCAPE &&
        (crafting_frame::escape(gs) || block_panels::escape(gs) || talk_frame::escape(gs) || play_screens::close_map(gs) ||
         scenario_play::close_board(gs) || wardrobe_frame::close(gs) || workshop_frame::close_painter(gs) ||
         rig_studio_frame::close(gs)))
        return;
    // The board's own key closes it even while its window holds the keyboard.
    if (playing && key.keysym.scancode == SDL_SCANCODE_J && scenario_play::close_board(gs)) return;
    // The studio's own key closes it even while its window holds the keyboard.
    if (playing && key.keysym.scancode == SDL_SCANCODE_Y && rig_studio_frame::close(gs)) return;
    // The map's own key closes it even while its window holds the keyboard.
    if (playing && key.keysym.scancode == SDL_SCANCODE_M && play_screens::close_map(gs)) return;
    // While the pointer is captured the game, not the GUI, owns the keys.
    if (gui_consumed && !(playing && gs.display.cursor_captured)) return;
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_ESCAPE: escape_one_level(gs); return;
    case SDL_SCANCODE_F3: gs.hud.debug_hud = !gs.hud.debug_hud; return;
    case SDL_SCANCODE_F7: gs.hud.spawn_overlay = !gs.hud.spawn_overlay; return;
    case SDL_SCANCODE_F11:
        if (gs.window) gs.window->set_fullscreen(!gs.window->fullscreen());
        return;
    default: break;
    }
    if (play_screens::open_chat_from_key(gs, static_cast<KeyCode>(key.keysym.scancode))) return;
    if (playing) gs.hud.play.input.key_pressed(static_cast<KeyCode>(key.keysym.scancode), InputClock::now());
}

void handle_mouse_button(GameState& gs, const SDL_MouseButtonEvent& b, bool down, bool gui_consumed) {
    InputState& in = gs.hud.play.input;
    if (!down) {
        in.mouse_released(b.button);
        return;
    }
    if (std::holds_alternative<SplashMode>(gs.mode)) {
        gs.mode = MenuMode{};
        return;
    }
    if (!std::holds_alternative<PlayingMode>(gs.mode)) return;
    // A free pointer belongs to the screens: its presses never reach the game.
    // A click into a window that lost the pointer takes it back, unless a
    // panel (or the death screen) still wants it.
    if (!gs.display.cursor_captured) {
        const bool dead = !gs.players.slots.empty() && gs.players.slots[0].dead;
        if (!gui_consumed && !gs.p0_ui_modal_open() && !dead) gs.capture_cursor();
        return;
    }
    in.mouse_pressed(b.button);
}

namespace {

void handle_window_event(GameState& gs, const SDL_WindowEvent& w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: gs.hud.play.input.focus_gained(); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        gs.hud.play.input.focus_lost();
        if (gs.display.cursor_captured) gs.release_cursor();
        break;
    default: break;  // sizes are read afresh by every frame
    }
}

}  // namespace

void handle_event(GameState& gs, const SDL_Event& ev) {
    ChatState& chat = gs.hud.screens_ui.chat;
    if (ev.type == SDL_TEXTINPUT) {
        // The letter of the key that opened the chat is not typed into it.
        if (gs.hud.screens_ui.swallow_text_input) {
            gs.hud.screens_ui.swallow_text_input = false;
            return;
        }
        // Until its field holds the keyboard (a frame or two after T) the GUI
        // would drop what is typed; the chat keeps it for the field.
        if (chat.open && !chat.field_live) {
            chat.type_ahead(ev.text.text);
            return;
        }
    }
    // Pad events wait for the frame's poll, in the order they came.
    if (gs.players.gamepads && is_controller_event(ev)) {
        gs.players.gamepads->queue(ev);
        return;
    }
    const bool consumed = gs.gui->process_event(ev);
    const bool captured = gs.display.cursor_captured;
    switch (ev.type) {
    case SDL_QUIT: close_window(gs); break;
    case SDL_WINDOWEVENT: handle_window_event(gs, ev.window); break;
    case SDL_KEYDOWN: handle_key_down(gs, ev.key, consumed); break;
    case SDL_KEYUP: gs.hud.play.input.key_released(static_cast<KeyCode>(ev.key.keysym.scancode)); break;
    case SDL_MOUSEBUTTONDOWN: handle_mouse_button(gs, ev.button, true, consumed); break;
    case SDL_MOUSEBUTTONUP: handle_mouse_button(gs, ev.button, false, consumed); break;
    case SDL_MOUSEMOTION:
        if (captured) gs.hud.play.input.mouse_motion(ev.motion.xrel, ev.motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
        if (captured && !chat.open) gs.hud.play.input.wheel_lines(static_cast<float>(ev.wheel.y));
        break;
    default: break;
    }
}

int run_desktop(const std::optional<varnet::SignedInIdentity>& identity) {
    auto log = log::get("morvatel_engine");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log->error("Failed to start the window system: {}", SDL_GetError());
        return 1;
    }
    auto window = GameWindow::create("Morvatel", 1280, 720);
    if (!window) {
        log->error("Failed to create the window: {}", window.error());
        SDL_Quit();
        return 1;
    }
    auto created = GameState::create_windowed(std::move(*window));
    if (!created) {
        log->error("Failed to start the renderer: {}", created.error());
        SDL_Quit();
        return 1;
    }
    auto gs = std::move(*created);
    if (identity) gs->identity.set_signed_in(*identity);
    while (!gs->display.quit_requested) {
        // Each frame asks for the next; a window nobody asked to redraw
        // sleeps until something happens to it.
        if (gs->window && !gs->window->take_redraw_request()) SDL_WaitEvent(nullptr);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) handle_event(*gs, ev);
        gs->hud.screens_ui.swallow_text_input = false;
        gs->update_and_render();
    }
    gs.reset();
    SDL_Quit();
    return 0;
}

}  // namespace morvatel
