// Creatures from the Rig Studio through the real renderer: two saved with a
// world come back from disk and each is drawn where it stands.
#include <gtest/gtest.h>

#include "models/entity_vertices.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "save/save.hpp"
#include "temp_worlds.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace rig_drawing {

// The creatures stand at x -0.7 and 1.7, so each is 1.2 blocks to one side of this eye and 3
// blocks in front of it.
constexpr std::array<float, 3> EYE{0.5f, 65.62f, 0.5f};
constexpr std::uint32_t SIZE = 64;

// Draws one frame and reads its pixels back. Camera, light and seed-like inputs are the same on
// each call, with full light at every position, so two images differ just by the rigs passed in.
std::vector<std::uint8_t> draw(Renderer& r, std::span<const RigDisplay> rigs, const BlockRegistry& blocks) {
    const LightQuery lit = [](BlockPos) { return std::pair<std::uint8_t, std::uint8_t>{15, 15}; };
    r.write_camera(0, camera_uniform_for_view(EYE, 0, -0.31f, 70, 1));
    r.upload_entity_vertices(0, build_rig_display_vertices(rigs, blocks, 7, lit));
    r.render(compute_screen_layout(1, r.frame.width, r.frame.height));
    return r.read_color_target();
}

// Counts the pixels whose red, green or blue differ in the columns from x0 up to, but not
// including, x1. Alpha is ignored. Both images must be SIZE by SIZE with four bytes a pixel: x 2,
// y 1 starts at byte (64 + 2) * 4 = 264.
std::size_t changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t x0,
                    std::uint32_t x1) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::size_t i = (std::size_t{y} * SIZE + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
        }
    return n;
}

TEST(RigDrawing, SavedCreaturesAreDrawnWhereTheyStand) {
    test::TempWorlds worlds;
    const BlockRegistry blocks;
    World w;
    RigDisplay left{{-0.7f, 64, -2.5f}, 0, {SkeletonKind::Biped, "left", {{1, block::STONE, std::nullopt}}}};
    RigDisplay right{{1.7f, 64, -2.5f}, 0,
                     {SkeletonKind::Quadruped, "right", {{0, block::OAK_PLANKS, std::nullopt}}}};
    w.rig_displays = {left, right};
    save::SaveInputs in;
    in.playerless = true;
    ASSERT_TRUE(save::save_world("rigs", w, in));
    World loaded;
    auto got = save::load_world("rigs", loaded);
    ASSERT_TRUE(got) << got.error();
    // first(1) and last(1) below need both creatures, and they rely on the save keeping their
    // order.
    ASSERT_EQ(loaded.rig_displays.size(), 2u);

    auto made = Renderer::new_headless(SIZE, SIZE, flat_block_layers(blocks), true);
    ASSERT_TRUE(made) << made.error();
    Renderer& r = **made;
    r.hud.hide_primary_crosshair = true;
    r.frame.clear_color = {0, 0, 0};
    // The empty scene is the baseline that both single-creature images are compared with.
    const auto none = draw(r, {}, blocks);
    const auto only_left = draw(r, std::span(loaded.rig_displays).first(1), blocks);
    const auto only_right = draw(r, std::span(loaded.rig_displays).last(1), blocks);
    // The left creature fills the left third of the view, the right one the right third.
    EXPECT_GT(changed(none, only_left, 0, 24), 40u);
    // Zero is strict on purpose: one changed pixel in columns 40 to 63 would mean that the left
    // creature was drawn out of place.
    EXPECT_EQ(changed(none, only_left, 40, SIZE), 0u);
    EXPECT_GT(changed(none, only_right, 40, SIZE), 40u);
    EXPECT_EQ(changed(none, only_right, 0, 24), 0u);
    EXPECT_EQ(r.frame.gl_errors, 0u);
}

}  // namespace rig_drawing
}  // namespace morvatel
