#include <gtest/gtest.h>

#include <cmath>

#include "render/picture_quads.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

void expect_near3(std::array<float, 3> got, std::array<float, 3> want, const char* what) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-5f) << what << " axis " << a;
}

TEST(PictureQuads, WallAndStandingGeometry) {
    // Hung facing +Z at any length: 1.7 square about its centre, in the z plane.
    auto wall = painting_quad({10, 80, 5}, {0, 0, 2}, 1.7f, 1.0f);
    expect_near3(wall.bounds_min, {9.15f, 79.15f, 5}, "wall min");
    expect_near3(wall.bounds_max, {10.85f, 80.85f, 5}, "wall max");
    expect_near3(wall.vertices[0].normal, {0, 0, 1}, "wall normal");
    EXPECT_EQ(wall.vertices[0].uv, (std::array<float, 2>{0, 1})) << "bottom left shows the picture's last row";
    EXPECT_EQ(wall.vertices[3].uv, (std::array<float, 2>{0, 0}));

    // Facing up has no right vector: a vertical line.
    auto flat = painting_quad({0, 0, 0}, {0, 1, 0}, 1, 2);
    for (const Vertex& v : flat.vertices) {
        EXPECT_EQ(v.position[0], 0.0f);
        EXPECT_EQ(v.position[2], 0.0f);
    }

    struct Case {
        const char* name;
        std::array<float, 3> viewer, normal;
    } turns[] = {
        {"viewer due east", {5, 0, 0}, {1, 0, 0}},
        {"viewer due north", {0, 7, -3}, {0, 0, -1}},
        {"viewer right above", {0.00001f, 9, 0}, {0, 0, 1}},
    };
    for (const auto& c : turns) {
        auto b = billboard_quad({0, 0, 0}, c.viewer, 2, 0.5f);
        expect_near3(b.vertices[0].normal, c.normal, c.name);
        // Never tilted: half a block wide, two high, whichever way it turns.
        EXPECT_NEAR(b.bounds_max[1] - b.bounds_min[1], 2.0f, 1e-5f) << c.name;
        float wide = std::hypot(b.vertices[1].position[0] - b.vertices[0].position[0],
                                b.vertices[1].position[2] - b.vertices[0].position[2]);
        EXPECT_NEAR(wide, 1.0f, 1e-5f) << c.name;
    }
}

// A hung red picture left of the view and a standing blue one right of it,
// in a headless frame: each colour shows where its quad is, and a quad
// without a texture shows nothing.
TEST(PictureQuads, DrawnWithTheirOwnPictures) {
    auto made = Renderer::new_headless(64, 32, flat_block_layers(BlockRegistry{}), true);
    ASSERT_TRUE(made.has_value()) << made.error();
    Renderer& r = **made;
    r.hud.hide_primary_crosshair = true;
    r.frame.clear_color = {0, 0, 0};
    auto cam = camera_uniform_for_view({0, 80, 4}, 0, 0, 70, 2.0f);
    cam.fog = {500, 600, 500, 600};
    cam.sun_dir = {0, 1, 0, 1};
    r.write_camera(0, cam);
    auto solid = [](std::uint8_t red, std::uint8_t blue) {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 4; ++i) px.insert(px.end(), {red, 0, blue, 255});
        return px;
    };
    ASSERT_TRUE(r.upload_painting_image(7, 2, 2, solid(255, 0)));
    ASSERT_TRUE(r.upload_painting_image(8, 2, 2, solid(0, 255)));
    r.add_painting_quad(7, {-1.2f, 80, 0}, {0, 0, 1}, 2, 1);
    r.add_billboard_quad(8, {1.2f, 80, 0}, 2, 1);
    r.add_painting_quad(9, {0, 80, 1}, {0, 0, 1}, 0.2f, 1);  // no picture under 9
    r.reorient_billboards({0, 80, 4});
    r.render({{0, 0, 64, 32, 0}});
    auto px = r.read_color_target();
    auto at = [&](int x, int y) { return std::array<int, 3>{px[(y * 64 + x) * 4], px[(y * 64 + x) * 4 + 1], px[(y * 64 + x) * 4 + 2]}; };
    auto left = at(20, 16), right = at(44, 16), middle = at(32, 16);
    EXPECT_GT(left[0], 100);
    EXPECT_LT(left[2], 20);
    EXPECT_GT(right[2], 100);
    EXPECT_LT(right[0], 20);
    EXPECT_EQ(middle, (std::array<int, 3>{0, 0, 0}));

    // Clearing the quads keeps the pictures for the next layout; clearing all drops both.
    r.clear_painting_quads();
    EXPECT_TRUE(r.pictures.paintings.empty() && r.pictures.billboards.empty());
    EXPECT_EQ(r.pictures.textures.size(), 2u);
    r.clear_paintings();
    EXPECT_TRUE(r.pictures.textures.empty());
    EXPECT_EQ(r.frame.gl_errors, 0u);
}

}  // namespace
}  // namespace morvatel
