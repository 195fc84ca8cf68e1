#include "app/desktop.hpp"

#include <SDL.h>

#include "app/game_state.hpp"
#include "common/log.hpp"

namespace morvatel {

namespace {

void handle_key_down(GameState& gs, const SDL_KeyboardEvent& key, bool gui_consumed) {
    if (key.repeat || gui_consumed) return;
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_ESCAPE:
        if (std::holds_alternative<SplashMode>(gs.mode)) gs.mode = MenuMode{};
        else if (std::holds_alternative<MenuMode>(gs.mode)) gs.quit_requested = true;
        else if (std::holds_alternative<PlayingMode>(gs.mode)) {
            gs.release_cursor();
            gs.mode = PausedMode{};
        } else if (std::holds_alternative<PausedMode>(gs.mode)) {
            gs.mode = PlayingMode{};
            gs.capture_cursor();
        }
        break;
    case SDL_SCANCODE_F3: gs.debug_hud = !gs.debug_hud; break;
    case SDL_SCANCODE_F11:
        if (gs.window) gs.window->set_fullscreen(!gs.window->fullscreen());
        break;
    default: break;
    }
}

}  // namespace

int run_desktop() {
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
    while (!gs->quit_requested) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            bool consumed = gs->gui->process_event(ev);
            switch (ev.type) {
            case SDL_QUIT: gs->quit_requested = true; break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && gs->cursor_captured) gs->release_cursor();
                break;
            case SDL_KEYDOWN: handle_key_down(*gs, ev.key, consumed); break;
            case SDL_MOUSEBUTTONDOWN:
                if (std::holds_alternative<SplashMode>(gs->mode)) gs->mode = MenuMode{};
                break;
            default: break;
            }
        }
        gs->update_and_render();
    }
    gs.reset();
    SDL_Quit();
    return 0;
}

}  // namespace morvatel
