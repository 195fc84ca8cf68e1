// The play screen as pixels: the world, the HUD with the debug overlay, the
// minimap and the rain streaks, rendered headless and held against a golden
// picture. MORVATEL_UPDATE_GOLDEN=1 rewrites the picture.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <stb_image.h>

#include "app/game_state.hpp"
#include "finish_meshing.hpp"
#include "app/play_screens.hpp"
#include "app/sky.hpp"
#include "render/gl_context.hpp"
#include "render/png_output.hpp"
#include "render/screenshot.hpp"
#include "test_paths.hpp"
#include "world/block_ids.hpp"
#include "world/waypoints.hpp"

namespace morvatel {
namespace {

TEST(HudGolden, DebugOverlayMinimapAndRain) {
    // No window is passed in. The game state must exist before the renderer, because the texture
    // layers are built from its block registry.
    auto gs = GameState::create(nullptr);
    auto made = Renderer::new_headless(1280, 720, flat_block_layers(gs->sim.registry));
    ASSERT_TRUE(made) << made.error();
    gs->renderer = std::move(*made);
    // The context is made current before the painter is attached, since the painter needs a live
    // GL context for its own objects.
    gs->renderer->context->make_current();
    gs->gui = std::make_unique<GuiIntegration>(nullptr, nullptr, 1280.0f, 720.0f);
    ASSERT_TRUE(gs->gui->attach_painter());
    GuiIntegration* gui = gs->gui.get();
    // The renderer calls this hook from inside its own frame. GUI colours are already
    // display-encoded, so with GL_FRAMEBUFFER_SRGB on they would be encoded twice and come out too
    // pale; it is switched back on for whatever the renderer draws next.
    gs->renderer->hud.gui_paint = [gui](std::uint32_t, std::uint32_t) {
        glDisable(GL_FRAMEBUFFER_SRGB);
        gui->end_frame();
        glEnable(GL_FRAMEBUFFER_SRGB);
    };
    gs->mode = PlayingMode{};

    World& w = gs->sim.world;
    for (int x = -48; x < 48; ++x)
        for (int z = -48; z < 48; ++z) {
            // Water fills a disc around the origin: (6, 1) gives 37 and is water, (6, 2) gives 40
            // and is grass.
            w.set_block(x, 60, z, (x * x + z * z) < 40 ? block::WATER : block::GRASS);
            if ((x + 2 * z) % 11 == 0) w.set_block(x, 61, z, block::STONE);
        }
    for (auto& [key, chunk] : w.chunks) chunk.light.fill(0xF0);
    // The keys are copied first, so meshing never runs while a loop holds an iterator into
    // w.chunks.
    std::vector<ChunkKey> keys;
    for (const auto& [key, chunk] : w.chunks) keys.push_back(key);
    for (ChunkKey k : keys) gs->mesh_and_upload(k);
    test::finish_meshing(*gs);

    PlayerSlot& s = gs->players.slots[0];
    s.position = {10.5f, 62.0f, 14.5f};
    s.yaw = 0.6f;
    s.pitch = -0.35f;
    s.pick_target = BlockPos{7, 61, 9};
    waypoint::add(w.waypoints, "Home", {-20, 61, -10}, waypoint::GOLD, WaypointKind::Manual);
    gs->hud.debug_hud = true;
    gs->sim.clock.tick_count = 4321;
    gs->sim.clock.time_of_day = 9000;
    gs->sim.weather.rain_until = 100000;
    gs->display.settings.particles = ParticleLevel::Off;

    std::vector<Screen> screens = compute_screen_layout(1, 1280, 720);
    SkyLight sky = compute_sky_light("cycle", 9000, 0);
    gs->renderer->frame.clear_color = sky.clear_colour;
    CameraUniform cam = camera_uniform_for_view({s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]}, s.yaw,
                                                s.pitch, 70, 1280.0f / 720.0f);
    cam.sun_dir = {sky.sun_dir[0], sky.sun_dir[1], sky.sun_dir[2], sky.sky_factor};
    cam.fog = fog_distances(true, 4);
    gs->renderer->write_camera(0, cam);
    // Auto-sized areas settle over the first frames; timings are fixed.
    for (int frame = 0; frame < 3; ++frame) {
        // The same ten frame times and one step time are put back before each frame, so the
        // timings in the overlay do not depend on how fast the machine is.
        gs->hud.screens_ui.history.clear();
        for (int i = 0; i < 10; ++i) gs->hud.screens_ui.history.push_frame(0.0167f);
        gs->hud.screens_ui.history.push_step(0.0021f);
        gs->hud.screens_ui.last_frame.reset();
        gs->gui->begin_frame(1280, 720, 1.0 / 60);
        play_screens::run(*gs);
        ASSERT_FALSE(gs->renderer->render(screens));
    }
    auto pixels = gs->renderer->read_color_target();

    const auto golden = std::filesystem::path(test::source_dir()) / "tests/ui/golden/play_hud_1280x720.png";
    // After a rewrite the test carries on and compares against the file it has just written.
    if (std::getenv("MORVATEL_UPDATE_GOLDEN")) {
        ASSERT_TRUE(write_png(golden.string(), 1280, 720, pixels));
    }
    int gw = 0, gh = 0, gn = 0;
    // The last argument forces four channels whatever the file holds, so want lines up index by
    // index with pixels.
    stbi_uc* want = stbi_load(golden.string().c_str(), &gw, &gh, &gn, 4);
    ASSERT_TRUE(want) << "missing " << golden;
    ASSERT_EQ(gw, 1280);
    ASSERT_EQ(gh, 720);
    std::size_t bad = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (std::abs(int(pixels[i]) - int(want[i])) > 3) ++bad;
    stbi_image_free(want);
    // The limit is 4608 channel values, not pixels. A channel counts only when it is off by more
    // than 3, which leaves room for small rounding differences between drivers.
    if (bad > 1280 * 720 / 200) {
        auto got = std::filesystem::temp_directory_path() / "play_hud_1280x720.got.png";
        (void)write_png(got.string(), 1280, 720, pixels);
        ADD_FAILURE() << bad << " channels differ from the golden picture; this run's picture: " << got;
    }
}

}  // namespace
}  // namespace morvatel
