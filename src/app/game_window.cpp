/*
 * Creates and controls one SDL2 window that is ready for an OpenGL context. Creation sets the
 * context attributes, makes the window and asks for keyboard focus; the context itself is left to
 * the renderer. The other methods act on that one window handle, and what they report is read from
 * SDL at each call.
 */
#include "app/game_window.hpp"

#include <SDL.h>

namespace morvatel {

Result<std::unique_ptr<GameWindow>> GameWindow::create(const std::string& title, int width, int height) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail("create window", SDL_GetError());
    // SDL uses these attributes when it creates the window, so they must be set before that call
    // to shape its pixel format.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    std::unique_ptr<GameWindow> w(new GameWindow());
    w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // On failure the object is destroyed with a null handle, which the destructor skips.
    if (!w->window_) return fail("create window", SDL_GetError());
    // Without a window manager (a bare X server) nobody hands the new window the
    // keyboard focus, and the GUI then loses track of the pointer after a click.
    SDL_RaiseWindow(w->window_);
    SDL_SetWindowInputFocus(w->window_);
    // The renderer makes the window's OpenGL context.
    return w;
}

GameWindow::~GameWindow() {
    if (window_) SDL_DestroyWindow(window_);
}

// The desktop flag includes the plain full-screen bit, so the non-zero test holds for either kind
// of full screen.
bool GameWindow::fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

void GameWindow::set_fullscreen(bool on) { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

Status GameWindow::set_cursor_grab(PointerGrab grab) {
    switch (grab) {
    case PointerGrab::None:
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowGrab(window_, SDL_FALSE);
        return {};
    case PointerGrab::Confined:
        SDL_SetWindowGrab(window_, SDL_TRUE);
        // The grab call returns no result, so the state is read back to learn whether it took.
        if (!SDL_GetWindowGrab(window_)) return fail("grab pointer", "confine refused");
        // Relative motion keeps mouse-look working at the window's edges.
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return fail("grab pointer", SDL_GetError());
        return {};
    case PointerGrab::Locked:
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return fail("grab pointer", SDL_GetError());
        return {};
    }
    return {};
}

void GameWindow::set_cursor_visible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool GameWindow::has_focus() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }

void GameWindow::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

std::pair<int, int> GameWindow::inner_size() const {
    int w = 0, h = 0;
    // Counts pixels, not window units: a 1280 x 720 window on a display scaled by 2 gives 2560 x
    // 1440.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
}


}  // namespace morvatel
