// An OpenGL 4.5 core context: on an SDL window, or headless through EGL's
// surfaceless platform (Mesa llvmpipe where there is no GPU).
#pragma once

#include <memory>
#include <string>

#include "common/error.hpp"

struct SDL_Window;

namespace morvatel {

class GlContext {
public:
    // debug: a debug context, so driver messages reach the log and tests.
    static Result<std::unique_ptr<GlContext>> create_headless(bool debug = false);
    static Result<std::unique_ptr<GlContext>> create_for_window(SDL_Window* window);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void make_current() const;
    void swap_buffers() const;  // window contexts only
    bool headless() const { return window_ == nullptr; }
    SDL_Window* window() const { return window_; }
    void* native_handle() const { return headless() ? egl_context_ : sdl_context_; }
    std::string adapter_name() const;

private:
    GlContext() = default;
    void* egl_display_ = nullptr;
    void* egl_context_ = nullptr;
    SDL_Window* window_ = nullptr;
    void* sdl_context_ = nullptr;
};

}  // namespace morvatel
