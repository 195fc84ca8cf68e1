// The one desktop window and its OpenGL context, on SDL2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.hpp"

struct SDL_Window;

namespace morvatel {

enum class PointerGrab : std::uint8_t { None = 0, Confined = 1, Locked = 2 };

class GameWindow {
public:
    // Creates the window, ready for an OpenGL 4.5 core context.
    static Result<std::unique_ptr<GameWindow>> create(const std::string& title, int width, int height);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    bool fullscreen() const;
    // Borderless on the window's current monitor, or a normal window.
    void set_fullscreen(bool on);
    void request_redraw() { redraw_requested_ = true; }
    bool take_redraw_request() {
        bool r = redraw_requested_;
        redraw_requested_ = false;
        return r;
    }
    Status set_cursor_grab(PointerGrab grab);
    void set_cursor_visible(bool visible);
    bool has_focus() const;
    void set_title(const std::string& title);
    // Inner size in physical pixels.
    std::pair<int, int> inner_size() const;
    SDL_Window* sdl() const { return window_; }

private:
    GameWindow() = default;
    SDL_Window* window_ = nullptr;
    bool redraw_requested_ = true;  // the first frame is drawn unasked
};

}  // namespace morvatel
