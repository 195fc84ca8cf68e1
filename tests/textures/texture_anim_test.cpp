/*
 * Checks how animation text and picture strips become timed frames. The first half turns JSON text
 * into a schedule of frame and duration pairs, then asks which frame is due at a tick. The second
 * half writes packs to disk and collects their strips, checking the layer number, scaled frames
 * and schedule of each result, along with the limits on animated layers and on frames per strip.
 */
#include <gtest/gtest.h>

#include "common/texture_keys.hpp"
#include "pack_fixture.hpp"
#include "textures/texture_anim.hpp"

namespace morvatel::texture_anim {
namespace {

TEST(AnimSchedule, FromAnimationFiles) {
    struct Case {
        std::string_view text;
        Schedule expected;
    };
    // Each text is scheduled against four frames. In the fourth case index 2 inherits the file's
    // time 5, index 0 keeps its own 10, and index 7 is dropped as out of range, giving {2, 5}, {0,
    // 10}. When no usable entry is left, as with index 9 alone, the four frames play in order. A
    // file-level time of 0 becomes 1, while an entry time of 0 ends up as 2.
    const Case cases[] = {
        {"{}", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {"", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {R"({"frame_time": 0})", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {R"({"frame_time": 5, "frames": [{"index": 2}, {"index": 0, "time": 10}, {"index": 7}]})", {{2, 5}, {0, 10}}},
        {R"({"frames": [{"index": 1, "time": 0}]})", {{1, 2}}},
        {R"({"frames": [{"index": 1}, {"index": 1, "time": 3}]})", {{1, 2}, {1, 3}}},
        // An entry without an index spoils the whole file: the defaults apply.
        {R"({"frame_time": 7, "frames": [{"time": 3}]})", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {R"({"frame_time": -1})", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {R"({"frames": [{"index": 9}]})", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {R"({"interpolate": true, "frame_time": 3})", {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(build_schedule(AnimMeta::parse(c.text), 4), c.expected) << c.text;
}

TEST(AnimSchedule, DueFrameWalksTheLoop) {
    // One loop lasts 5 + 10 = 15 ticks, so tick 14 is the last of frame 0, tick 15 starts again at
    // frame 2, and tick 20 lands at 20 mod 15 = 5, back on frame 0.
    const Schedule schedule = {{2, 5}, {0, 10}};
    const std::pair<std::uint64_t, std::uint32_t> due[] = {{0, 2}, {4, 2}, {5, 0}, {12, 0}, {14, 0}, {15, 2}, {20, 0}};
    for (auto [tick, frame] : due) EXPECT_EQ(due_frame(schedule, tick), frame) << tick;
    // An empty schedule and one whose durations add up to zero have no loop to take a remainder
    // by, so both answer frame 0, even where the only entry names frame 3.
    EXPECT_EQ(due_frame({}, 99), 0u);
    EXPECT_EQ(due_frame({{3, 0}}, 99), 0u);
}

}  // namespace
}  // namespace morvatel::texture_anim

namespace morvatel::texture_registry {
namespace {

// A 16-wide strip of `frames` flat frames, frame f filled with grey 10·f.
std::vector<std::uint8_t> strip(int frames) {
    std::vector<std::uint8_t> out;
    // Red holds the frame number times ten and green the texel's index within its frame, so a
    // swapped frame shows in red and a misplaced texel in green.
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < 256; ++i)
            out.insert(out.end(), {static_cast<std::uint8_t>(10 * f), static_cast<std::uint8_t>(i), 0, 255});
    return out;
}

TEST_F(PackTest, StripsBecomeScaledFramesWithTheirSchedule) {
    std::filesystem::path dir = make_pack("anim", R"({"name": "Anim", "texture_resolution": 32})");
    // Only the water strip qualifies: 64 rows make four 16-row frames. Stone is a single frame,
    // dirt's 40 rows are not a whole number of frames, and sand lacks its animation file.
    write_png(dir / "blocks/water.png", 16, 64, strip(4));
    write_text(dir / "blocks/water.png.anim", R"({"frame_time": 3})");
    write_png(dir / "blocks/stone.png", 16, 16, strip(1));
    write_text(dir / "blocks/stone.png.anim", "{}");
    write_png(dir / "blocks/dirt.png", 16, 40, solid(16, 40, {1, 1, 1, 255}));
    write_text(dir / "blocks/dirt.png.anim", "{}");
    write_png(dir / "blocks/sand.png", 16, 32, strip(2));  // no animation file

    std::vector<AnimatedTexture> anims = collect_pack_animations(dir, 32);
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_EQ(anims[0].layer, 11u);
    ASSERT_EQ(anims[0].frames.size(), 4u);
    const std::vector<std::uint8_t> source = strip(4);
    // A source frame takes 16 × 16 × 4 = 1024 bytes, so frame f starts at f × 1024; scaled to side
    // 32 it takes 4096.
    for (std::size_t f = 0; f < 4; ++f) {
        ASSERT_EQ(anims[0].frames[f].size(), 4096u);
        EXPECT_EQ(anims[0].frames[f], scale_layer(std::span(source).subspan(f * 1024, 1024), 16, 32));
        EXPECT_EQ(anims[0].frames[f][0], 10 * f);
    }
    EXPECT_EQ(anims[0].schedule, (texture_anim::Schedule{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    // With no pack in force nothing is loaded; with this one in force, the same list.
    EXPECT_TRUE(load_active_animations(32, std::nullopt).empty());
    EXPECT_EQ(load_active_animations(32, dir).size(), 1u);
    // Decoded together for the frame to take: the strips at the side of the pack's layers.
    const PackPictures pictures = load_pack_pictures(dir);
    EXPECT_EQ(pictures.pack, dir);
    EXPECT_EQ(pictures.layers.at(0).size(), 32u * 32 * 4);
    ASSERT_EQ(pictures.animations.size(), 1u);
    EXPECT_EQ(pictures.animations[0].frames, anims[0].frames);
    EXPECT_TRUE(load_pack_pictures(std::nullopt).animations.empty());
}

TEST_F(PackTest, AnimatedLayersAreCappedWithOneWarning) {
    std::filesystem::path dir = make_pack("many", R"({"name": "Many"})");
    // Forty keys qualify, eight over the cap. The survivors must be layers 0 to 31, which ties the
    // scan to table order.
    for (std::uint32_t i = 0; i < 40; ++i) {
        std::string key(TEXTURE_KEYS[i]);
        write_png(dir / (key + ".png"), 16, 32, strip(2));
        write_text(dir / (key + ".png.anim"), "{}");
    }
    std::vector<AnimatedTexture> anims = collect_pack_animations(dir, 16);
    ASSERT_EQ(anims.size(), 32u);
    for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(anims[i].layer, i);
    EXPECT_EQ(count_lines("animated-texture cap (32) reached — stopped scanning"), 1);
    EXPECT_TRUE(collect_pack_animations(root / "missing", 16).empty());
}

TEST_F(PackTest, StripsWithTooManyFramesStayStill) {
    std::filesystem::path dir = make_pack("thin", R"({"name": "Thin", "texture_resolution": 128})");
    // Frames are as tall as the strip is wide, so a picture one texel wide and 257 high holds 257
    // frames, one over the limit.
    write_png(dir / "blocks/stone.png", 1, 257, solid(1, 257, {5, 5, 5, 255}));
    write_text(dir / "blocks/stone.png.anim", "{}");
    EXPECT_TRUE(collect_pack_animations(dir, 128).empty());
    EXPECT_EQ(count_lines("blocks/stone.png has 257 frames, more than 256"), 1);
}

}  // namespace
}  // namespace morvatel::texture_registry
