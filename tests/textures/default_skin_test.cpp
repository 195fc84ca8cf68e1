/*
 * Pins the built-in skin by counting its colours, and checks how the numbered tints change it.
 * Both work on the raw 64 by 64 RGBA buffer, read through texel, which does no bounds check, so
 * the size is asserted first.
 */
#include <gtest/gtest.h>

#include <map>

#include "textures/texture_gen.hpp"

namespace morvatel {
namespace {

using texture_gen::default_skin_rgba;
using texture_gen::tinted_default_skin_rgba;

std::array<std::uint8_t, 4> texel(const std::vector<std::uint8_t>& px, int x, int y) {
    const std::uint8_t* t = px.data() + (y * 64 + x) * 4;
    return {t[0], t[1], t[2], t[3]};
}

TEST(DefaultSkin, ColourCountsAndTransparentClothes) {
    const auto px = default_skin_rgba();
    ASSERT_EQ(px.size(), texture_gen::SKIN_BYTES);
    std::map<std::array<std::uint8_t, 4>, int> counts;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ++counts[texel(px, x, y)];
    // The six counts add up to 4096, the whole 64 by 64 picture, so no other colour can occur. The
    // extra parentheses keep the macro from splitting at the commas inside the braces.
    EXPECT_EQ((counts[{0, 0, 0, 0}]), 2304);
    EXPECT_EQ((counts[{224, 172, 132, 255}]), 878);
    EXPECT_EQ((counts[{90, 60, 40, 255}]), 16);
    EXPECT_EQ((counts[{40, 40, 60, 255}]), 2);
    EXPECT_EQ((counts[{70, 130, 180, 255}]), 384);
    EXPECT_EQ((counts[{60, 60, 80, 255}]), 512);
    // The hat and the jacket rows carry nothing.
    for (auto [x, y] : {std::pair{32, 0}, {63, 15}, {20, 40}, {0, 63}, {50, 60}})
        EXPECT_EQ(texel(px, x, y)[3], 0) << x << "," << y;
}

TEST(DefaultSkin, TintsScaleColoursAndKeepAlpha) {
    EXPECT_EQ(tinted_default_skin_rgba(0), default_skin_rgba());
    EXPECT_EQ(tinted_default_skin_rgba(8), tinted_default_skin_rgba(0)) << "only the low three bits count";
    const auto red = tinted_default_skin_rgba(1);
    // Tint 1 leaves red at 224 and scales the other two by about 0.55, rounding down: 172 gives 94
    // and 132 gives 72.
    EXPECT_EQ(texel(red, 0, 8), (std::array<std::uint8_t, 4>{224, 94, 72, 255}));
    EXPECT_EQ(texel(red, 40, 40)[3], 0);
}

}  // namespace
}  // namespace morvatel
