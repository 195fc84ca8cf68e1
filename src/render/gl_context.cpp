/*
 * Creates an OpenGL 4.5 core context, either without a window through EGL or on an SDL window, and
 * destroys it again with the object that wraps it. The handles filled in at creation steer the
 * later calls: a set window_ sends them to SDL, a null one to EGL. Both factories return with the
 * new context current on the calling thread, so GL calls can follow at once.
 */
#include "render/gl_context.hpp"

#include <cstdlib>

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace morvatel {

namespace {

Result<std::pair<EGLDisplay, EGLContext>> try_surfaceless(bool debug) {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Passing EGL_NO_DISPLAY queries the client extensions, which can be read before a display
    // exists.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return std::unexpected("surfaceless display unavailable");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return std::unexpected("eglInitialize failed");
    // EGL starts out bound to OpenGL ES, so without this call the attributes below would describe
    // an ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) return std::unexpected("eglBindAPI failed");
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_CONTEXT_OPENGL_DEBUG, debug ? EGL_TRUE : EGL_FALSE,
                            EGL_NONE};
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (ctx == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return std::unexpected("no OpenGL 4.5 core context");
    }
    // With no surface bound there is no default framebuffer to draw into; rendering has to go to
    // framebuffer objects.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        eglDestroyContext(display, ctx);
        eglTerminate(display);
        return std::unexpected("eglMakeCurrent failed");
    }
    return std::pair{display, ctx};
}

}  // namespace

Result<std::unique_ptr<GlContext>> GlContext::create_headless(bool debug) {
    auto made = try_surfaceless(debug);
    if (!made) {
        // The software rasteriser is the fallback adapter.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // Only a failed first attempt gets here, so a working GPU is preferred. The 0 passed to
        // setenv keeps a value the user has already set.
        made = try_surfaceless(debug);
    }
    if (!made) return std::unexpected(fail("Failed to find a suitable GPU adapter (headless)", made.error()));
    std::unique_ptr<GlContext> c(new GlContext());
    c->egl_display_ = made->first;
    c->egl_context_ = made->second;
    return c;
}

Result<std::unique_ptr<GlContext>> GlContext::create_for_window(SDL_Window* window) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx) return std::unexpected(fail("Failed to find a suitable GPU adapter", SDL_GetError()));
    std::unique_ptr<GlContext> c(new GlContext());
    c->window_ = window;
    c->sdl_context_ = ctx;
    return c;
}

GlContext::~GlContext() {
    if (sdl_context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdl_context_));
    if (egl_context_) {
        // EGL only marks a context for deletion while it is still current, so it is unbound first.
        eglMakeCurrent(egl_display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(egl_display_, egl_context_);
    }
}

void GlContext::make_current() const {
    if (window_) {
        if (SDL_GL_GetCurrentContext() != sdl_context_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(sdl_context_));
    } else if (eglGetCurrentContext() != egl_context_) {
        eglMakeCurrent(egl_display_, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_context_);
    }
}

void GlContext::swap_buffers() const {
    if (window_) SDL_GL_SwapWindow(window_);
}

std::string GlContext::adapter_name() const {
    // glGetString returns null when no context is current, hence the fallback text.
    const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return s ? s : "unknown";
}

}  // namespace morvatel
