// The gallery's built-in collection: every piece and plaque paints at its size.
#include <gtest/gtest.h>

#include <set>

#include "textures/gallery_art.hpp"

namespace morvatel {
namespace {

TEST(GalleryArt, EveryPieceAndPlaquePaintsAtItsSize) {
    std::set<std::string_view> keys;
    for (std::size_t i = 0; i < gallery_art::ARTWORK_COUNT; ++i) {
        const auto& a = gallery_art::artworks()[i];
        // The insert fails on a repeated key, which would make artwork_by_ref ambiguous.
        EXPECT_TRUE(keys.insert(a.key).second) << a.key;
        EXPECT_GE(std::min(a.width, a.height), 495u) << a.key;
        EXPECT_LE(std::max(a.width, a.height), 880u) << a.key;
        const auto art = gallery_art::paint_artwork(i);
        ASSERT_EQ(art.rgba.size(), std::size_t{a.width} * a.height * 4) << a.key;
        std::set<std::uint32_t> colours;
        // Looking at each 97th pixel keeps this quick and still gives over 2500 samples for the
        // smallest size allowed, 495 by 495. Alpha is left out of the packed colour.
        for (std::size_t p = 0; p < art.rgba.size(); p += 97 * 4)
            colours.insert(art.rgba[p] | art.rgba[p + 1] << 8 | art.rgba[p + 2] << 16);
        EXPECT_GT(colours.size(), 3u) << a.key << " is more than a frame";
        const auto plaque = gallery_art::paint_plaque(i);
        EXPECT_EQ(plaque.width, 4 * plaque.height);
        EXPECT_EQ(plaque.rgba.size(), std::size_t{plaque.width} * plaque.height * 4);
        // A reference is the key with .png added, and it leads back to the piece's index.
        EXPECT_EQ(gallery_art::artwork_by_ref(std::string(a.key) + ".png"), i);
    }
    // Painting has to be repeatable, with the same bytes each time.
    EXPECT_EQ(gallery_art::paint_artwork(0).rgba, gallery_art::paint_artwork(0).rgba);
    // The first index past the end gives an empty picture instead of reading beyond the table.
    EXPECT_TRUE(gallery_art::paint_artwork(gallery_art::ARTWORK_COUNT).rgba.empty());
    EXPECT_FALSE(gallery_art::artwork_by_ref("photo.png"));
}

}  // namespace
}  // namespace morvatel
