// The face painter's faces: what opening loads, what a stroke writes, what
// closing keeps and what a pin hands back.
#include <gtest/gtest.h>

#include "models/entity_model.hpp"
#include "ui/workshop_painter.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using workshop_painter::FACE_BYTES;

// Layers as large as the block table needs, each a full face of its own grey
// level so that a copied face names the layer it came from.
std::vector<std::vector<std::uint8_t>> numbered_layers(std::size_t count) {
    std::vector<std::vector<std::uint8_t>> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i].assign(FACE_BYTES, static_cast<std::uint8_t>(i % 251 + 1));
    return out;
}

bool blank(const std::vector<std::uint8_t>& f) {
    return f.size() == FACE_BYTES && std::all_of(f.begin(), f.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(WorkshopPainter, OpeningLoadsFacesAndBlanksWhatIsMissing) {
    const BlockRegistry blocks;
    const BlockDef& grass = blocks.get(block::GRASS);
    ASSERT_NE(grass.tex_side, grass.tex_top);

    auto layers = numbered_layers(600);
    WorkshopPainterUi p;
    p.open_for(PainterTarget{PainterTarget::Block{block::GRASS}}, layers, blocks);
    EXPECT_TRUE(p.open);
    EXPECT_EQ(p.faces[0], layers[grass.tex_top]);
    EXPECT_EQ(p.faces[1], layers[grass.tex_bottom]);
    for (std::size_t k = 2; k < 6; ++k) EXPECT_EQ(p.faces[k], layers[grass.tex_side]) << k;

    // A side layer one row short: the four sides come up blank, top and bottom still load.
    layers[grass.tex_side].resize(1000);
    p.open_for(PainterTarget{PainterTarget::Block{block::GRASS}}, layers, blocks);
    EXPECT_EQ(p.faces[0], layers[grass.tex_top]);
    for (std::size_t k = 2; k < 6; ++k) EXPECT_TRUE(blank(p.faces[k])) << k;

    // A mob part past the model, and a layer list too short for the model: all blank.
    const auto cow = mob_model(MobType::Cow);
    ASSERT_FALSE(cow.empty());
    for (auto [part, list] : {std::pair{static_cast<std::uint8_t>(cow.size()), numbered_layers(600)},
                              std::pair{std::uint8_t{0}, numbered_layers(0)}}) {
        p.open_for(PainterTarget{PainterTarget::MobPart{MobType::Cow, part}}, list, blocks);
        for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(blank(p.faces[k])) << int(part) << " face " << k;
    }
}

TEST(WorkshopPainter, StrokesWriteOpaquePaletteColourInsideTheFaceOnly) {
    WorkshopPainterUi p;
    p.faces[2].assign(FACE_BYTES, 0x80);  // semi-transparent grey
    p.colour = 40;                        // past the palette: the last colour
    p.paint_pixel(2, 15, 15);
    const auto last = workshop_painter::PALETTE[15];
    EXPECT_TRUE(std::equal(last.begin(), last.end(), p.faces[2].end() - 4));

    const auto before = p.faces;
    for (auto [face, col, row] : {std::tuple{std::size_t{6}, 0, 0}, std::tuple{std::size_t{0}, 16, 0},
                                  std::tuple{std::size_t{0}, 0, -1}, std::tuple{std::size_t{0}, -1, 3}})
        p.paint_pixel(face, col, row);
    EXPECT_EQ(p.faces, before);
}

TEST(WorkshopPainter, ClosingKeepsTheColourAndForgetsTheRest) {
    const BlockRegistry blocks;
    WorkshopPainterUi p;
    EXPECT_EQ(p.colour, 3u);
    p.open_for(PainterTarget{PainterTarget::Block{block::STONE}}, numbered_layers(600), blocks);
    p.colour = 11;
    p.close();
    EXPECT_FALSE(p.open);
    EXPECT_FALSE(p.target);
    EXPECT_EQ(p.faces, workshop_painter::blank_faces());
    EXPECT_FALSE(p.to_paint());
    p.open_for(PainterTarget{PainterTarget::Block{block::STONE}}, numbered_layers(600), blocks);
    EXPECT_EQ(p.colour, 11u);
}

TEST(WorkshopPainter, HandsBackTheTargetAndItsFaces) {
    WorkshopPainterUi p;
    p.faces[4][0] = 9;
    p.target = PainterTarget{PainterTarget::Block{block::STONE}};
    auto block_paint = p.to_paint();
    ASSERT_TRUE(block_paint);
    EXPECT_EQ(block_paint->first, (WorkshopTarget{WorkshopTarget::Block{block::STONE}}));
    const auto* faces = std::get_if<WorkshopPaint::Faces>(&block_paint->second.v);
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->faces.faces, p.faces);

    p.target = PainterTarget{PainterTarget::MobPart{MobType::Pig, 2}};
    auto mob_paint = p.to_paint();
    ASSERT_TRUE(mob_paint);
    EXPECT_EQ(mob_paint->first, (WorkshopTarget{WorkshopTarget::Mob{MobType::Pig}}));
    const auto* parts = std::get_if<WorkshopPaint::Mob>(&mob_paint->second.v);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->parts.size(), 1u);
    EXPECT_EQ(parts->parts[0].first, 2);
    EXPECT_EQ(parts->parts[0].second.faces, p.faces);
}

TEST(WorkshopPainter, PackedTargets) {
    struct Case {
        std::uint32_t bits;
        std::optional<PainterTarget> target;
    };
    const Case cases[] = {
        {0x00010000u, PainterTarget{PainterTarget::Block{1}}},
        {0x00020301u, PainterTarget{PainterTarget::MobPart{MobType::Pig, 3}}},
        {0x00ff0001u, std::nullopt},  // no such mob
        {0x00010002u, std::nullopt},  // no such kind
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PainterTarget::unpack(c.bits), c.target) << std::hex << c.bits;
        if (c.target) {
            EXPECT_EQ(c.target->pack(), c.bits);
        }
    }
}

}  // namespace
}  // namespace morvatel
