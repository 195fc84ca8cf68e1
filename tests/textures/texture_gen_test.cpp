/*
 * Pins the output of the procedural texture generator, from the hash up to whole layers. Spot
 * values fix the hash first; later tests recompute recipes from it or compare single texels with
 * worked numbers. Most read one shared list of layers, addressed by table index or by key, while
 * others call a generator directly with chosen seeds and colours. Recolouring and the packed
 * wallpaper colours are covered at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "common/texture_keys.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel::texture_gen {
namespace {

using Rgba = std::array<int, 4>;

// Texels lie row by row with four bytes each, so (1, 1) starts at byte 4 × 17 = 68. Coordinates
// must stay within 0 to 15, as nothing here checks them. Widening to int lets expected values use
// -1 for a channel to skip.
Rgba at(const Layer& layer, int x, int y) {
    const std::uint8_t* p = layer.data() + 4 * (16 * y + x);
    return {p[0], p[1], p[2], p[3]};
}

// Generated once on first use and shared by the tests, which must treat it as read-only.
const std::vector<Layer>& layers() {
    static const std::vector<Layer> all = generate_textures();
    return all;
}

// The key must be in the table, because the lookup result is dereferenced without a check.
const Layer& layer(std::string_view key) { return layers().at(*texture_layer_of(key)); }

TEST(TexelHash, SpotValues) {
    // The seed step alone: seed id × SEED_MUL, wrapping.
    EXPECT_EQ(100u * SEED_MUL, 0xAA6241E4u);
    struct Spot {
        std::uint32_t seed_id;
        std::uint32_t x, y, modulus, remainder;
    };
    // Each remainder fixes the hash only modulo a small number, so the rows vary the seed,
    // position and modulus to make a changed hash unlikely to pass.
    const Spot spots[] = {
        {5100, 1, 1, 9, 4},  {908, 0, 0, 15, 5}, {5301, 8, 8, 9, 4}, {4810, 7, 8, 9, 3}, {4811, 7, 8, 9, 2},
        {4150, 0, 0, 19, 2}, {4600, 2, 3, 9, 1}, {4700, 0, 0, 7, 6}, {5000, 4, 8, 9, 0},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(texel_hash(s.seed_id, s.x, s.y) % s.modulus, s.remainder) << "seed " << s.seed_id;
}

TEST(Generate, ListShapeAndDeterminism) {
    const std::vector<Layer>& first = layers();
    ASSERT_EQ(first.size(), 506u);
    for (const Layer& l : first) EXPECT_EQ(l.size(), 1024u);
    // A second full run must equal the cached one, which rules out state carried from one run to
    // the next.
    EXPECT_EQ(generate_textures(), first);
}

TEST(Generate, OnlyTheCheckerboardKeyHoldsTheCheckerboard) {
    // Four texels across flips the colour, and four down flips it back. Index 104 is the
    // placeholder's slot, and a real key whose layer came out as this pattern would be caught by
    // the loop.
    const Layer& checker = layers()[104];
    EXPECT_EQ(at(checker, 0, 0), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(at(checker, 4, 0), (Rgba{40, 40, 40, 255}));
    EXPECT_EQ(at(checker, 4, 4), (Rgba{255, 0, 255, 255}));
    for (std::uint32_t i = 0; i < layers().size(); ++i)
        if (i != 104) { EXPECT_NE(layers()[i], checker) << TEXTURE_KEYS[i]; }
}

TEST(Generate, RetiredLayersAreOneFlatGrey) {
    const Layer grey = gen_retired_layer();
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(at(grey, i % 16, i / 16), (Rgba{128, 128, 128, 255}));
    int retired = 0;
    for (std::uint32_t i = 0; i < TEXTURE_KEY_COUNT; ++i)
        if (TEXTURE_KEYS[i].starts_with("_retired/")) {
            EXPECT_EQ(layers()[i], grey) << i;
            ++retired;
        }
    // The same number of retired keys is fixed by the family counts in the key table's own test.
    EXPECT_EQ(retired, 42);
}

TEST(Generate, StoneFollowsItsRecipeEverywhere) {
    const Layer& stone = layers()[0];
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            // One hash value drives both choices. A multiple of 13 gives a dark texel of 91 to
            // 115, and anything else 116 to 140, so dark speckles sit exactly 25 below what the
            // same remainder would otherwise give.
            std::uint32_t h = texel_hash(100, x, y);
            int g = static_cast<int>(h % 13 == 0 ? 91 + h % 25 : 116 + h % 25);
            EXPECT_EQ(at(stone, x, y), (Rgba{g, g, g, 255}));
        }
}

TEST(Generate, CraftingTableInteriorUsesTheXorHash) {
    const Layer& table = layers()[15];
    // These interior texels take all three channels from a single hash: red 160 to 179, green 120
    // to 134, blue 70 to 79. The two texels checked after the loop have fixed colours instead.
    for (auto [x, y] : {std::pair{1, 1}, {7, 3}, {14, 14}, {12, 8}}) {
        std::uint32_t h = texel_hash_xor(555, x, y);
        EXPECT_EQ(at(table, x, y), (Rgba{static_cast<int>(160 + h % 20), static_cast<int>(120 + h % 15),
                                         static_cast<int>(70 + h % 10), 255}));
    }
    EXPECT_EQ(at(table, 0, 7), (Rgba{90, 60, 30, 255}));
    EXPECT_EQ(at(table, 5, 7), (Rgba{100, 70, 35, 255}));
}

TEST(Generate, WorkedTexelValues) {
    struct Worked {
        std::string_view key;
        int x, y;
        Rgba rgba;
    };
    // A channel given as -1 is not compared. Fully transparent texels still have a defined colour:
    // in the streak, (7, 0) is white with alpha 0 while (0, 7) is zero throughout. The campfire's
    // red uses integer division, so 25 × 32 / 36 gives 22 and the expected value is 218.
    const Worked cases[] = {
        {"blocks/tent", 1, 1, {198, 178, 130, 255}},
        {"blocks/birch_planks", 0, 0, {173, 165, 138, 255}},
        {"blocks/pet_bed_top", 8, 8, {175, 45, 35, 255}},
        {"blocks/steam_generator", 7, 8, {40, 38, 40, 255}},
        {"blocks/steam_generator_lit", 7, 8, {250, 133, 28, 255}},
        {"entity/tavrik/head_front", 0, 0, {93, 60, 37, 255}},
        {"decor/bunting/white", 2, 3, {235, 235, 235, 255}},
        {"decor/lantern/white", 0, 0, {229, 229, 223, 255}},
        {"decor/sail/white", 4, 8, {198, 198, 198, 255}},
        {"blocks/salt_lamp", 8, 8, {255, 193, 103, 255}},
        {"blocks/zedaru_block", 7, 8, {255, 200, 110, 255}},
        {"blocks/zedaru_block", 8, 7, {255, 200, 110, 255}},
        {"blocks/zedaru_block", 8, 8, {255, 220, 140, 255}},
        {"blocks/zedaru_block", 9, 8, {255, 230, 160, 255}},
        {"blocks/glass", 2, 2, {255, 255, 255, 255}},
        {"blocks/bounty_board", 4, 2, {200, 30, 30, 255}},
        {"blocks/mirror", 5, 5, {245, 250, 255, 255}},
        {"paint/black", 3, 9, {34, 34, 40, 255}},
        {"particles/streak", 7, 0, {255, 255, 255, 0}},
        {"particles/streak", 8, 7, {255, 255, 255, 205}},
        {"particles/streak", 0, 7, {0, 0, 0, 0}},
        {"particles/soft", 7, 7, {255, 255, 255, 252}},
        {"particles/soft", 0, 0, {255, 255, 255, 0}},
        {"particles/spark", 8, 8, {255, 255, 240, 214}},
        {"particles/chip", 3, 3, {235, 235, 235, 255}},
        {"particles/chip", 4, 3, {205, 205, 205, 255}},
        {"particles/chip", 2, 3, {0, 0, 0, 0}},
        {"blocks/campfire_lit_top", 8, 4, {240 - 25 * 32 / 36, -1, -1, 255}},
    };
    for (const Worked& w : cases) {
        Rgba got = at(layer(w.key), w.x, w.y);
        for (int c = 0; c < 4; ++c)
            if (w.rgba[c] >= 0) { EXPECT_EQ(got[c], w.rgba[c]) << w.key << " (" << w.x << ", " << w.y << ") channel " << c; }
    }
    // R and G of the white lantern's middle saturate whatever the hash.
    EXPECT_EQ(at(layer("decor/lantern/white"), 8, 8)[0], 255);
    EXPECT_EQ(at(layer("decor/lantern/white"), 8, 8)[1], 255);
}

TEST(Generate, GlassAlpha) {
    const Layer& glass = layer("blocks/glass");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The streak on the diagonal and the border never overlap, since the streak covers
            // only (1, 1) to (3, 3). So (0, 0) is border at 240, (2, 2) is streak at 255, and (5,
            // 5) is plain pane at 200.
            int expected = (x == y && x >= 1 && x <= 3) ? 255 : (x == 0 || y == 0 || x == 15 || y == 15) ? 240 : 200;
            EXPECT_EQ(at(glass, x, y)[3], expected) << x << "," << y;
        }
}

TEST(Generate, CrackStagesShareOneAlphaAndGrow) {
    for (int s = 0; s < 10; ++s) {
        // Layers 207 to 216 are the ten crack overlays in stage order.
        const Layer& crack = layers()[207 + s];
        int painted = 0;
        for (int t = 0; t < 256; ++t) {
            Rgba texel = at(crack, t % 16, t / 16);
            if (texel == Rgba{0, 0, 0, 0}) continue;
            // Alpha climbs by 17 per stage, from 80 at stage 0 to 233 at stage 9. Within a stage a
            // texel is either this one colour or wholly zero.
            EXPECT_EQ(texel, (Rgba{18, 18, 18, 80 + 17 * s})) << "stage " << s;
            ++painted;
        }
        if (s == 0) { EXPECT_EQ(painted, 12); }
        if (s == 9) { EXPECT_EQ(painted, 122); }
    }
}

TEST(Generate, CutOutShapes) {
    // Ladder: the gaps between rungs, columns 3–12 of rows 3–5, 9–11 and 15.
    const Layer& ladder = layer("blocks/ladder");
    int transparent = 0;
    for (int t = 0; t < 256; ++t) {
        int x = t % 16, y = t / 16;
        // Seven rows satisfy y % 6 >= 3, namely 3 to 5, 9 to 11 and 15, and each has ten open
        // columns, which makes the 70 counted below.
        bool gap = y % 6 >= 3 && x >= 3 && x <= 12;
        EXPECT_EQ(at(ladder, x, y)[3], gap ? 0 : 255);
        transparent += gap;
    }
    EXPECT_EQ(transparent, 70);

    // The top two rows must be empty and rows 6 to 15 solid. Rows 2 to 5 are left unchecked.
    const Layer& fire = layer("blocks/fire");
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(at(fire, x, 0)[3], 0);
        EXPECT_EQ(at(fire, x, 1)[3], 0);
        for (int y = 6; y < 16; ++y) EXPECT_EQ(at(fire, x, y)[3], 255);
    }
    EXPECT_EQ(at(fire, 0, 15), (Rgba{255, 220, 90, 255}));
    EXPECT_EQ(at(fire, 0, 10), (Rgba{255, 150, 40, 255}));

    // Disc icons: nothing outside radius 8 of (8, 8).
    const Layer& seeds = layer("item/wheat_seeds");
    for (int t = 0; t < 256; ++t) {
        int x = t % 16, y = t / 16;
        // The test works both ways: a texel at exactly distance 8, such as (0, 8), must be
        // painted, while (1, 4), at 49 + 16 = 65, must be empty.
        bool outside = (x - 8) * (x - 8) + (y - 8) * (y - 8) > 64;
        EXPECT_EQ(at(seeds, x, y)[3] == 0, outside) << x << "," << y;
    }

    // Smoke alpha stays within its column profile.
    const Layer& smoke = layer("blocks/campfire_smoke");
    for (int t = 0; t < 256; ++t) EXPECT_LE(at(smoke, t % 16, t / 16)[3], 190);
    EXPECT_GE(at(smoke, 0, 5)[3], 55);
}

TEST(Generate, SharedLayoutsMatch) {
    // Both villager legs are one recipe with one seed.
    EXPECT_EQ(layer("entity/villager/leg"), layer("entity/wandering_villager/leg"));
    // Dispenser and dropper differ only in the 29 opening texels.
    const Layer& dispenser = layer("blocks/dispenser_side");
    const Layer& dropper = layer("blocks/dropper_side");
    int differ = 0;
    for (int t = 0; t < 256; ++t) differ += at(dispenser, t % 16, t / 16) != at(dropper, t % 16, t / 16);
    EXPECT_EQ(differ, 29);
    // The east–west track is a turned track of its own seed, so its rails run across.
    const Layer& ew = layer("blocks/track_ew");
    const Layer ns = gen_track(5201);
    // A quarter turn: texel (x, y) comes from (y, 15 - x) of the unturned track. Row 4 is
    // therefore column 4 of the source, read from bottom to top, which is why the next check walks
    // along a row to find an unbroken rail.
    for (int t = 0; t < 256; ++t) EXPECT_EQ(at(ew, t % 16, t / 16), at(ns, t / 16, 15 - t % 16));
    for (int x = 0; x < 16; ++x) EXPECT_GE(at(ew, x, 4)[0], 148);
}

TEST(Generate, WallpapersSitAroundTheThreeDyes) {
    for (std::string_view colour : {"white", "light_grey", "brown", "magenta"}) {
        std::string key = "decor/wallpaper/" + std::string(colour);
        const Layer& wall = layer(key);
        // Stripe columns are twelve darker than the texel's own noise would give.
        for (int y = 0; y < 16; ++y) {
            Rgba stripe = at(wall, 4, y), plain = at(wall, 5, y);
            // Neighbouring texels carry their own noise, so the stripe need not be darker in each
            // row. After the twelve is taken off, this bound still holds as long as the noise
            // differs by no more than 20.
            EXPECT_LT(stripe[0], plain[0] + 9) << key;
        }
    }
    EXPECT_GE(at(layer("decor/wallpaper/white"), 5, 0)[0], 234);
    EXPECT_LE(at(layer("decor/wallpaper/white"), 4, 0)[0], 230);
}

TEST(Generators, FarmingItemRimIsSixtyDarker) {
    Layer item = gen_farming_item(2613, 217, 192, 115);
    for (auto [x, y] : {std::pair{8, 8}, {2, 8}, {8, 0}}) {
        std::uint32_t h = texel_hash(2613, x, y);
        // The cast comes before the subtraction because an unsigned value would wrap below zero.
        // Remainders 0 to 30 become -5 to 5, with 15 giving exactly 0, since the division
        // truncates towards zero.
        int m = (static_cast<int>(h % 31) * 86 - 1290) / 256;
        int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
        // The edge of the rim lies between the samples: (2, 8) has a squared distance of 36 and
        // keeps the full colour, while (8, 0) has 64 and loses 60.
        int t = d2 < 37 ? 0 : 60;
        EXPECT_EQ(at(item, x, y), (Rgba{217 + m - t, 192 + m - t, 115 + m - t, 255})) << x << "," << y;
    }
}

TEST(Generators, CropStageRows) {
    for (std::uint32_t stage = 0; stage < 4; ++stage) {
        Layer crop = gen_crop_stage(118, pack_rgb(60, 105, 30), stage);
        // The plant gains four rows per stage: the first row that may be painted is 12, 8, 4 and
        // then 0, so the last stage has no rows that must be empty. The cast keeps the arithmetic
        // signed.
        int top = 12 - 4 * static_cast<int>(stage);
        for (int t = 0; t < 256; ++t)
            if (t / 16 < top) { EXPECT_EQ(at(crop, t % 16, t / 16)[3], 0) << "stage " << stage; }
    }
    EXPECT_EQ(gen_crop_stage(5, 0x123456, 2), gen_crop_stage(5, 0x123456, 2));
}

TEST(Generators, LeavesKeepColourInHoles) {
    Layer leaves = gen_species_leaves(900, 48, 110, 25);
    int holes = 0;
    for (int t = 0; t < 256; ++t) {
        Rgba texel = at(leaves, t % 16, t / 16);
        if (texel[3] == 0) {
            ++holes;
            // Holes must keep their green. A shrink that averages colour without weighting it by
            // alpha would otherwise draw black into the leaf edges.
            EXPECT_GT(texel[1], 0);
        }
    }
    EXPECT_GT(holes, 20);
    // The count is only bracketed, between 21 and 89 of 256 texels, so the pattern may change
    // within that range without failing here.
    EXPECT_LT(holes, 90);
}

TEST(MobRecolour, BlackStaysBlackAndAlphaIsKept) {
    // The mean luminance is zero here, leaving no brightness to scale from. The output must still
    // equal the input, including 256 different alpha values.
    Layer black(1024, 0);
    for (int t = 0; t < 256; ++t) black[4 * t + 3] = static_cast<std::uint8_t>(t);
    Layer out = mob_recolour(black, {0.8f, 0.5f, 0.2f});
    EXPECT_EQ(out, black);

    // Alpha is 100 as well and must come through untouched. The colour channels double to 200 and
    // are then multiplied: 200 × 1, 200 × 0.5 = 100, and 200 × 2 = 400, clamped to 255.
    Layer flat(1024, 100);
    Layer tinted = mob_recolour(flat, {1.0f, 0.5f, 2.0f});
    // Mean luminance 100 is scaled to 200, then multiplied by the colour and clamped.
    EXPECT_EQ(at(tinted, 3, 3), (Rgba{200, 100, 255, 100}));
}

TEST(MobRecolour, GeneratedCopiesKeepSourceAlpha) {
    // Each pair is a recoloured layer and the layer it was made from. Only alpha is compared, as
    // the colours are meant to differ.
    const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{459, 46}, {477, 21}, {501, 31}, {505, 219}};
    for (auto [copy, source] : pairs)
        for (int t = 0; t < 256; ++t) EXPECT_EQ(layers()[copy][4 * t + 3], layers()[source][4 * t + 3]);
}

TEST(WallpaperRgba, TableAndAverages) {
    EXPECT_EQ(wallpaper_rgba(145), 0xFFEEEEEEu);
    EXPECT_EQ(wallpaper_rgba(161), 0xFFA646D1u);
    // Block 1 is stone, whose side layer averages to grey 125.
    EXPECT_EQ(wallpaper_rgba(1), 0xFF7D7D7Du);
    // Past the table reads as air; the latent print is not a wallpaper.
    EXPECT_EQ(wallpaper_rgba(65535), wallpaper_rgba(0));
    // Masking off the top byte means that opaque black, 0xFF000000, would fail as well as a plain
    // zero.
    EXPECT_NE(wallpaper_rgba(158) & 0xFFFFFFu, 0u);
}

}  // namespace
}  // namespace morvatel::texture_gen
