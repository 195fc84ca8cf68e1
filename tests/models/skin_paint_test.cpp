/*
 * Paints single texels of a 64x64 RGBA skin through simulated hits on the figure, then compares
 * the pixels with an untouched copy. Each test starts from a fresh grey session, changes the
 * settings it is about and feeds hits to stroke_step, which edits the session's pixels and keeps
 * its undo history. The flag after the hit tells a new stroke from the continuation of one, and
 * this decides how many undo steps result. The last two arguments are the dye in hand and the
 * default skin that rubbing out copies from.
 */
#include <gtest/gtest.h>

#include <set>

#include "models/skin_paint.hpp"

namespace morvatel {
namespace {

using Texel = std::pair<int, int>;

// Body (part 1) front (face 5) covers texels x 20..27, y 20..31.
SkinHit body_front(int x, int y) { return {1, 5, (x - 20 + 0.5f) / 8.0f, (y - 20 + 0.5f) / 12.0f}; }

// Alpha is 90 as well, so both a painted opaque texel and a cleared one differ from the start.
std::vector<std::uint8_t> grey_skin() { return std::vector<std::uint8_t>(64 * 64 * 4, 90); }

SkinPaintSession session() {
    SkinPaintSession s;
    s.pixels = grey_skin();
    s.colour = SkinRgba{200, 10, 20, 255};
    return s;
}

// Gives the texels whose four bytes differ in any way, alpha included. Both buffers must hold a
// full skin. Texel index 1624, for example, becomes (24, 25), as 25 * 64 + 24 = 1624.
std::set<Texel> changed(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    std::set<Texel> out;
    for (int i = 0; i < 64 * 64; ++i)
        if (!std::equal(before.begin() + i * 4, before.begin() + i * 4 + 4, after.begin() + i * 4))
            out.insert({i % 64, i / 64});
    return out;
}

TEST(SkinPaintStroke, BrushSquaresStayOnTheFaceHit) {
    struct Case {
        const char* what;
        std::uint32_t brush;
        Texel at;
        std::set<Texel> expect;
    };
    // An odd brush is centred on the hit, and an even one reaches one texel further left and up.
    // The square is then clipped to the face: size 2 at (20, 25) wants columns 19 and 20, but the
    // face starts at 20, so one column remains. Without the clip, paint would spill onto a
    // neighbouring face of the sheet.
    const Case cases[] = {
        {"size 1", 1, {24, 25}, {{24, 25}}},
        {"size 0 is size 1", 0, {24, 25}, {{24, 25}}},
        {"size 2 reaches left and up", 2, {24, 25}, {{23, 24}, {24, 24}, {23, 25}, {24, 25}}},
        {"size 2 at the face's left edge", 2, {20, 25}, {{20, 24}, {20, 25}}},
        {"size 3 around the hit", 3, {21, 21},
         {{20, 20}, {21, 20}, {22, 20}, {20, 21}, {21, 21}, {22, 21}, {20, 22}, {21, 22}, {22, 22}}},
        {"size 3 in the corner", 3, {20, 20}, {{20, 20}, {21, 20}, {20, 21}, {21, 21}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinPaintSession s = session();
        s.brush = c.brush;
        // No default skin is passed, which is fine while a colour is set, because nothing is
        // copied from it.
        skin_paint::stroke_step(s, body_front(c.at.first, c.at.second), false, std::nullopt, {});
        EXPECT_EQ(changed(grey_skin(), s.pixels), c.expect);
    }
}

TEST(SkinPaintStroke, MirrorPaintsBothLimbs) {
    SkinPaintSession s = session();
    s.mirror = true;
    // Right arm (part 3) front face.
    skin_paint::stroke_step(s, {3, 5, 0.1f, 0.5f}, false, std::nullopt, {});
    const auto touched = changed(grey_skin(), s.pixels);
    // An arm's front is 4 texels wide and 12 high, so the hit falls in column 0 (0.1 * 4) and row
    // 6 (0.5 * 12). From the right arm's corner (44, 20) that is (44, 26). On the left arm the
    // column flips to 3, and from (36, 52) that gives (39, 58).
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_TRUE(touched.contains({44, 26})) << "right arm front";
    EXPECT_TRUE(touched.contains({39, 58})) << "left arm front, mirrored across";
}

TEST(SkinPaintStroke, RubbingOutAndPicking) {
    std::vector<std::uint8_t> def(64 * 64 * 4);
    // Gives the texels along a row different bytes, so copying from the wrong column would be
    // noticed.
    for (std::size_t i = 0; i < def.size(); ++i) def[i] = static_cast<std::uint8_t>(i * 7);
    const auto at = [](int x, int y) { return static_cast<std::size_t>(y * 64 + x) * 4; };

    SkinPaintSession body = session();
    body.colour.reset();  // no colour and no dye: the stroke rubs out
    skin_paint::stroke_step(body, body_front(24, 25), false, std::nullopt, def);
    EXPECT_TRUE(std::equal(def.begin() + at(24, 25), def.begin() + at(24, 25) + 4, body.pixels.begin() + at(24, 25)));

    SkinPaintSession clothes = session();
    clothes.clothes = true;
    // The eraser wins over both the session's colour and the dye passed in. On the clothes layer
    // it clears the texel instead of copying the default skin, whose alpha there is not 0.
    clothes.eraser = true;
    skin_paint::stroke_step(clothes, body_front(24, 25), false, SkinRgba{1, 2, 3, 255}, def);
    EXPECT_EQ(clothes.pixels[at(24, 41) + 3], 0) << "the jacket texel over the chest is clear";
    EXPECT_EQ(clothes.pixels[at(24, 25)], 90) << "the body under it is untouched";

    // A colour picked from a clear texel paints clearness.
    auto picked = skin_paint::pick(clothes, body_front(24, 25));
    // Picking reads the layer being painted: the answer is the jacket texel just cleared, not the
    // grey body showing beneath it.
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (SkinRgba{0, 0, 0, 0}));
    SkinPaintSession s = session();
    s.clothes = true;
    s.colour = picked;
    skin_paint::stroke_step(s, body_front(22, 22), false, SkinRgba{9, 9, 9, 255}, def);
    // A chosen colour with alpha 0 still counts as a choice, so the dye does not take over.
    // Clothes lie 16 rows below the body on the sheet, hence row 38 for a hit on row 22.
    EXPECT_EQ(s.pixels[at(22, 38) + 3], 0);

    SkinPaintSession dye = session();
    // The dye is used once no colour is chosen.
    dye.colour.reset();
    skin_paint::stroke_step(dye, body_front(24, 25), false, SkinRgba{1, 2, 3, 255}, def);
    EXPECT_EQ(dye.pixels[at(24, 25)], 1) << "the dye in hand paints";
}

TEST(SkinPaintHistory, UndoRedoAndTheirLimits) {
    SkinPaintSession s = session();
    const auto first = s.pixels;
    // One stroke more than the history holds. Each has its own red value, so successive pictures
    // differ.
    for (int i = 0; i < 25; ++i) {
        s.colour = SkinRgba{static_cast<std::uint8_t>(i), 0, 0, 255};
        skin_paint::stroke_step(s, body_front(24, 25), false, std::nullopt, {});
    }
    EXPECT_EQ(s.undo.size(), 24u);
    // Undo returns false when nothing is left, which ends the loop. The picture is then the one
    // after stroke 0, with red 0 at (24, 25), because the snapshot from before that stroke was
    // pushed out.
    while (skin_paint::undo(s)) {}
    EXPECT_NE(s.pixels, first) << "the first stroke's before is gone";
    EXPECT_EQ(s.redo.size(), 24u);

    // Undo, then a new stroke: nothing left to redo.
    skin_paint::stroke_step(s, body_front(22, 22), false, std::nullopt, {});
    EXPECT_TRUE(s.redo.empty());
    EXPECT_FALSE(skin_paint::redo(s));

    // One press dragged off the figure and back is two steps.
    SkinPaintSession d = session();
    skin_paint::stroke_step(d, body_front(22, 22), false, std::nullopt, {});
    // The true flag joins this hit to the stroke before it, so no new snapshot is taken.
    skin_paint::stroke_step(d, body_front(23, 22), true, std::nullopt, {});
    skin_paint::stroke_step(d, body_front(24, 22), false, std::nullopt, {});  // back after a miss
    EXPECT_EQ(d.undo.size(), 2u);

    // A snapshot that does not fit is dropped, not swapped in.
    SkinPaintSession odd = session();
    // Ten bytes cannot be a skin of 64 * 64 * 4. Swapping them in would leave later strokes
    // writing outside the buffer.
    odd.undo.push_back(std::vector<std::uint8_t>(10));
    EXPECT_FALSE(skin_paint::undo(odd));
    EXPECT_TRUE(odd.undo.empty());
    EXPECT_EQ(odd.pixels, grey_skin());
}

TEST(SkinPaintColour, AChosenColourGivesWayToADyeInAnotherSlot) {
    struct Case {
        std::uint64_t selected;
        bool dye;
        bool kept;
    };
    // The colour was picked with slot 2 selected. It is dropped when both things hold: another
    // slot is selected and that slot holds a dye. Moving to slot 3 without a dye keeps it.
    for (const Case c : {Case{2, true, true}, Case{3, true, false}, Case{3, false, true}}) {
        SkinPaintSession s = session();
        s.pick_slot = 2;
        skin_paint::release_colour(s, c.selected, c.dye);
        EXPECT_EQ(s.colour.has_value(), c.kept) << "slot " << c.selected << " dye " << c.dye;
    }
}

}  // namespace
}  // namespace morvatel
