/*
 * Draws and stores skin images in headless renderers and reads them back as bytes, to compare them
 * with what texture_gen makes. The first test writes to the skin layers and checks which writes
 * take effect. The fixture builds one figure's vertices and draws them as portraits under several
 * ids and stamps, comparing portraits by a single pixel at the chest. The last test needs no
 * renderer and works out depths from a projection matrix.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "models/avatar.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "textures/texture_gen.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

TEST(SkinLayers, DefaultSkinEverywhereAndWrongSizesIgnored) {
    static BlockRegistry reg;
    auto made = Renderer::new_headless(32, 32, flat_block_layers(reg), true);
    ASSERT_TRUE(made.has_value()) << made.error();
    Renderer& r = **made;
    const auto def = texture_gen::default_skin_rgba();
    for (std::uint32_t layer = 0; layer < Renderer::SKIN_LAYERS; ++layer)
        EXPECT_EQ(r.read_skin_layer(layer), def) << "layer " << layer;

    const auto red = texture_gen::tinted_default_skin_rgba(1);
    r.write_avatar_skin(red);
    // One byte either side of 16384, so data too short and data too long must both be refused.
    for (std::size_t n : {16383u, 16385u}) {
        r.write_avatar_skin(std::vector<std::uint8_t>(n, 9));
        EXPECT_EQ(r.read_skin_layer(0), red) << n << " bytes change nothing";
    }
    r.write_skin_tints();
    EXPECT_EQ(r.read_skin_layer(0), red) << "the own skin is not a tint";
    EXPECT_EQ(r.read_skin_layer(7), texture_gen::tinted_default_skin_rgba(7));
    // Replaces a tint by hand, so that a second write_skin_tints that wrote again would bring the
    // tint back and fail the check.
    r.write_skin_layer(7, def);
    r.write_skin_tints();
    EXPECT_EQ(r.read_skin_layer(7), def) << "tints are written once";
}

// A figure in its portrait, and what colour its middle shows.
class SkinThumbnails : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use r without a null
    // check.
    void SetUp() override {
        auto made = Renderer::new_headless(32, 32, flat_block_layers(reg), true);
        ASSERT_TRUE(made.has_value()) << made.error();
        r = std::move(*made);
        PlayerState figure{};
        figure.health = 20;
        body = build_player_avatar_vertices_with(figure, 0, 7, reg, {}, 0.0f, 1.0f).skin;
    }
    unsigned draw(std::uint32_t id, const std::vector<std::uint8_t>& rgba, std::uint64_t stamp) {
        return r->render_skin_thumbnail(id, rgba, stamp, body);
    }
    // The chest of the figure, in the middle of the portrait.
    std::array<std::uint8_t, 3> chest(std::uint32_t id) {
        const auto px = r->read_skin_thumbnail(id);
        // The row is floored before it is multiplied by the width, so the offset falls on a whole
        // row: a height of 50 would give row 22. The factor 4 is the bytes of a pixel.
        const std::size_t at = (std::size_t{Renderer::SKIN_THUMB_H} * 45 / 100 * Renderer::SKIN_THUMB_W +
                                Renderer::SKIN_THUMB_W / 2) * 4;
        return {px.at(at), px.at(at + 1), px.at(at + 2)};
    }
    static inline BlockRegistry reg;
    std::unique_ptr<Renderer> r;
    std::vector<Vertex> body;
};

TEST_F(SkinThumbnails, CachedByIdAndStamp) {
    const auto red = texture_gen::tinted_default_skin_rgba(1), blue = texture_gen::tinted_default_skin_rgba(3);
    const unsigned a = draw(1, red, 10);
    EXPECT_NE(a, 0u);
    const auto red_chest = chest(1);
    // Other pixels under the old stamp change nothing, so a caller that changes a skin must also
    // pass a new stamp.
    EXPECT_EQ(draw(1, blue, 10), a) << "same stamp: the old picture stands";
    EXPECT_EQ(r->skins.thumb_renders, 1u);
    EXPECT_EQ(chest(1), red_chest);

    EXPECT_EQ(draw(1, blue, 11), a) << "a new stamp redraws into the same picture";
    const auto blue_chest = chest(1);
    EXPECT_NE(blue_chest, red_chest);

    const unsigned b = draw(2, red, 10);
    EXPECT_NE(b, a);
    EXPECT_EQ(chest(1), blue_chest) << "each portrait keeps its own image";
    EXPECT_EQ(chest(2), red_chest);

    r->forget_skin_thumbnail(2);
    EXPECT_TRUE(r->read_skin_thumbnail(2).empty());
    r->forget_skin_thumbnail(99);  // never drawn: nothing happens
    const auto before = r->skins.thumb_renders;
    draw(2, red, 10);
    EXPECT_EQ(r->skins.thumb_renders, before + 1) << "a forgotten portrait is drawn anew";
}

TEST_F(SkinThumbnails, WrongLengthPixelsShowTheDefaultSkinNotTheLastPortrait) {
    draw(1, texture_gen::default_skin_rgba(), 1);
    const auto plain = chest(1);
    draw(2, texture_gen::tinted_default_skin_rgba(1), 1);
    ASSERT_NE(chest(2), plain);
    // Portrait 2 was drawn tinted just before, so a texture left over from it would show here.
    draw(3, std::vector<std::uint8_t>(100, 7), 1);
    EXPECT_EQ(chest(3), plain);
}

TEST(SkinLayers, ViewmodelDepth) {
    const Mat4 m = viewmodel_projection(1.5f);
    auto depth = [&](float z) {
        // Column-major: clip = m * (0, 0, z, 1).
        const float cz = m[10] * z + m[14], cw = m[11] * z + m[15];
        return cz / cw;
    };
    // Depth runs from 0 at 0.01 in front of the eye to 1 at 10, not from GL's usual -1.
    EXPECT_NEAR(depth(-0.01f), 0.0f, 1e-4f);
    EXPECT_NEAR(depth(-10.0f), 1.0f, 1e-4f);
    const Mat4 flat = viewmodel_projection(0.0f);
    EXPECT_TRUE(std::isfinite(flat[0])) << "a zero-width screen divides by nothing";
}

}  // namespace
}  // namespace morvatel
