/*
 * Paints the default player skin as RGBA pixels from a list of coloured rectangles, and makes
 * tinted variants by multiplying the finished picture with one of eight colours.
 */
#include <array>

#include "textures/texture_gen.hpp"

namespace morvatel::texture_gen {

namespace {

struct SkinFill {
    int x0, x1, y0, y1;  // inclusive
    std::array<std::uint8_t, 3> rgb;
};

constexpr std::array<std::uint8_t, 3> SKIN_TONE{224, 172, 132}, HAIR_TONE{90, 60, 40}, EYE_TONE{40, 40, 60}, SHIRT_TONE{70, 130, 180},
    TROUSER_TONE{60, 60, 80};

// Later fills paint over earlier ones.
constexpr std::array<SkinFill, 13> SKIN_FILLS{{
    {16, 23, 0, 15, SKIN_TONE},
    {8, 15, 2, 11, SKIN_TONE},
    {0, 7, 8, 15, SKIN_TONE},
    {24, 31, 8, 15, SKIN_TONE},
    {8, 15, 12, 15, SKIN_TONE},
    {8, 15, 0, 1, HAIR_TONE},
    {10, 10, 12, 12, EYE_TONE},
    {13, 13, 12, 12, EYE_TONE},
    {16, 39, 16, 31, SHIRT_TONE},
    {0, 15, 16, 31, TROUSER_TONE},
    {16, 31, 48, 63, TROUSER_TONE},
    {40, 55, 16, 31, SKIN_TONE},
    {32, 47, 48, 63, SKIN_TONE},
}};

// Factors out of 255 per channel; the first row leaves the skin unchanged.
constexpr std::array<std::array<std::uint32_t, 3>, 8> SKIN_TINTS{{
    {255, 255, 255},
    {255, 140, 140},
    {150, 230, 150},
    {150, 180, 255},
    {240, 230, 140},
    {240, 160, 240},
    {150, 230, 230},
    {250, 190, 120},
}};

}  // namespace

std::vector<std::uint8_t> default_skin_rgba() {
    // Starts fully transparent, so pixels outside the fills keep alpha 0.
    std::vector<std::uint8_t> px(SKIN_BYTES, 0);
    auto fill = [&](const SkinFill& f) {
        for (int y = f.y0; y <= f.y1; ++y)
            for (int x = f.x0; x <= f.x1; ++x) {
                // Rows are 64 pixels wide with 4 bytes per pixel.
                std::uint8_t* t = px.data() + (y * 64 + x) * 4;
                t[0] = f.rgb[0];
                t[1] = f.rgb[1];
                t[2] = f.rgb[2];
                t[3] = 255;
            }
    };
    for (const SkinFill& f : SKIN_FILLS) fill(f);
    return px;
}

std::vector<std::uint8_t> tinted_default_skin_rgba(std::uint8_t tint) {
    std::vector<std::uint8_t> px = default_skin_rgba();
    // The mask wraps any tint into the eight rows, so 9 picks row 1.
    const auto& t = SKIN_TINTS[tint & 7];
    for (std::size_t i = 0; i < px.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(px[i + c] * t[c] / 255);
    // Rounds down and leaves alpha alone. Row 1 turns the skin tone 224, 172, 132 into 224, 94,
    // 72.
    return px;
}

}  // namespace morvatel::texture_gen
