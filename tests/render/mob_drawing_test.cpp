// Mobs through the real renderer on the software driver: a cow in front of
// the camera shows where its box is, in every viewport it is uploaded to.
#include <gtest/gtest.h>

#include "common/texture_keys.hpp"
#include "entities/entity.hpp"
#include "models/entity_vertices.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

// Every layer the cow uses painted a light grey, so it stands out from black.
std::vector<Layer> cow_scene_layers() {
    static BlockRegistry blocks;
    auto layers = flat_block_layers(blocks);
    for (const ModelPart& part : mob_model(MobType::Cow))
        for (std::uint32_t l : part.face_layers) layers[l].assign(16 * 16 * 4, 200);
    return layers;
}

constexpr std::array<float, 3> EYE{0.5f, 65.62f, 0.5f};
// Yaw 0 looks along -z; down a little, at the body 3 blocks ahead.
constexpr float PITCH = -0.31f;

std::vector<Vertex> cow_ahead() {
    EntityStore store;
    spawn_mob(store, MobType::Cow, {0.5f, 64.0f, -2.5f});
    return build_entity_model_vertices(store, 0, EYE, {}, [](BlockPos) { return std::pair<std::uint8_t, std::uint8_t>{15, 15}; });
}

std::vector<std::uint8_t> draw(Renderer& r, std::size_t viewports, bool with_cow) {
    const auto verts = with_cow ? cow_ahead() : std::vector<Vertex>{};
    for (std::size_t s = 0; s < viewports; ++s) {
        r.write_camera(s, camera_uniform_for_view(EYE, 0, PITCH, 70, 1));
        r.upload_entity_vertices(s, verts);
    }
    r.render(compute_screen_layout(viewports, r.frame.width, r.frame.height));
    return r.read_color_target();
}

// Pixels that differ between the two pictures within a box of the target.
std::size_t changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t width,
                    std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::size_t i = (std::size_t{y} * width + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
        }
    return n;
}

TEST(MobDrawing, ACowAheadIsDrawnWhereItStandsInEveryViewport) {
    for (std::size_t viewports : {1u, 2u}) {
        const std::uint32_t w = 64 * static_cast<std::uint32_t>(viewports), h = 64;
        auto made = Renderer::new_headless(w, h, cow_scene_layers(), true);
        ASSERT_TRUE(made) << made.error();
        Renderer& r = **made;
        while (r.players.resources.size() < viewports) r.players.resources.push_back(r.create_player_resources());
        r.hud.hide_primary_crosshair = true;
        r.frame.clear_color = {0, 0, 0};
        const auto without = draw(r, viewports, false);
        const auto with = draw(r, viewports, true);
        for (std::uint32_t v = 0; v < viewports; ++v) {
            const std::uint32_t x0 = v * 64;
            // The cow, about 10 pixels across, fills the middle of the view;
            // above it and to its sides nothing changes.
            EXPECT_GT(changed(without, with, w, x0 + 24, x0 + 40, 24, 40), 80u) << viewports << " viewport(s), #" << v;
            EXPECT_EQ(changed(without, with, w, x0, x0 + 64, 0, 12), 0u) << viewports << " viewport(s), #" << v;
            EXPECT_EQ(changed(without, with, w, x0, x0 + 16, 0, 64), 0u) << viewports << " viewport(s), #" << v;
            EXPECT_EQ(changed(without, with, w, x0 + 48, x0 + 64, 0, 64), 0u) << viewports << " viewport(s), #" << v;
        }
        EXPECT_EQ(r.frame.gl_errors, 0u);
    }
}

}  // namespace
}  // namespace morvatel
