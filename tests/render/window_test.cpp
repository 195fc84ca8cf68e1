#include <gtest/gtest.h>

#include <dlfcn.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include "render/gl_context.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

// The windowed path on SDL's offscreen video driver: frames go to the
// window's own framebuffer, through the blit when the render scale is low.
TEST(WindowedRenderer, FramesReachTheWindow) {
    // Mesa's software driver keeps its state in its own globals until SDL
    // unloads it; kept loaded, the leak checker sees that state as reachable.
    (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        auto made = Renderer::new_windowed(window, flat_block_layers(BlockRegistry{}));
        ASSERT_TRUE(made) << made.error();
        auto& r = **made;
        EXPECT_EQ(r.frame.width, 64u);
        EXPECT_EQ(r.frame.height, 48u);
        std::pair<std::uint32_t, std::uint32_t> gui_size;
        r.hud.gui_paint = [&](std::uint32_t w, std::uint32_t h) { gui_size = {w, h}; };
        r.frame.clear_color = {1, 0, 0};
        for (float scale : {1.0f, 0.5f}) {
            r.set_render_scale(scale);
            EXPECT_EQ(r.frame.offscreen.has_value(), scale < 1.0f);
            EXPECT_FALSE(r.render({{0, 0, 64, 48, 0}}).has_value());
            std::uint8_t px[4] = {};
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            EXPECT_GT(px[0], 200) << scale;
            EXPECT_LT(px[1], 50) << scale;
            EXPECT_EQ(gui_size, (std::pair{64u, 48u}));
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
}  // namespace morvatel
