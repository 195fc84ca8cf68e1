#include <gtest/gtest.h>

#include <cmath>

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
    for (std::size_t n : {16383u, 16385u}) {
        r.write_avatar_skin(std::vector<std::uint8_t>(n, 9));
        EXPECT_EQ(r.read_skin_layer(0), red) << n << " bytes change nothing";
    }
    r.write_skin_tints();
    EXPECT_EQ(r.read_skin_layer(0), red) << "the own skin is not a tint";
    EXPECT_EQ(r.read_skin_layer(7), texture_gen::tinted_default_skin_rgba(7));
    r.write_skin_layer(7, def);
    r.write_skin_tints();
    EXPECT_EQ(r.read_skin_layer(7), def) << "tints are written once";
}

TEST(SkinLayers, ViewmodelDepth) {
    const Mat4 m = viewmodel_projection(1.5f);
    auto depth = [&](float z) {
        // Column-major: clip = m * (0, 0, z, 1).
        const float cz = m[10] * z + m[14], cw = m[11] * z + m[15];
        return cz / cw;
    };
    EXPECT_NEAR(depth(-0.01f), 0.0f, 1e-4f);
    EXPECT_NEAR(depth(-10.0f), 1.0f, 1e-4f);
    const Mat4 flat = viewmodel_projection(0.0f);
    EXPECT_TRUE(std::isfinite(flat[0])) << "a zero-width screen divides by nothing";
}

}  // namespace
}  // namespace morvatel
