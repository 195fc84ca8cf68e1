/*
 * Checks the picture measures on small hand-built RGBA buffers, where each expected count can be
 * worked out by hand, then drives the whole command through its argument list. The full run is
 * judged by its return code, the files it leaves and the brightness of the main picture. Those
 * files live in a per-process temporary directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/shot_3p.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

TEST(Shot3pMeasures, ColoursAndFigurePixels) {
    const std::uint32_t w = 10, h = 10;
    std::vector<std::uint8_t> flat(w * h * 4, 255);
    EXPECT_EQ(shot_3p::assess_pixels(flat, w, h).colours, 1u);
    EXPECT_EQ(shot_3p::assess_pixels(flat, w, h).avatar_px, 0u);

    std::vector<std::uint8_t> busy(w * h * 4, 255);
    // The cast wraps at 256, so red repeats every 16 pixels: 16 distinct colours, enough to pass
    // the cap of 12.
    for (std::size_t i = 0; i < w * h; ++i) busy[i * 4] = static_cast<std::uint8_t>(i * 16);
    EXPECT_EQ(shot_3p::assess_pixels(busy, w, h).colours, 13u) << "counting stops past 12";

    // Magenta inside the window counts; outside it (row 0) does not.
    std::vector<std::uint8_t> figure(w * h * 4, 0);
    for (std::uint32_t y : {0u, 5u})
        for (std::uint32_t x = 0; x < w; ++x) {
            figure[(y * w + x) * 4] = 255;
            figure[(y * w + x) * 4 + 2] = 255;
        }
    EXPECT_EQ(shot_3p::assess_pixels(figure, w, h).avatar_px, 6u) << "columns 2..7 of row 5";
    EXPECT_EQ(shot_3p::assess_pixels({}, 0, 0).avatar_px, 0u);
}

class Shot3pRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("morvatel-shot3p-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(Shot3pRun, SixPicturesPassAndAMissingFigureFails) {
    // Nothing here creates root or out, so the run has to make the directories itself.
    const fs::path out = root / "out" / "x.png";
    EXPECT_EQ(shot_3p::run_shot_3p({"morvatel", "--shot-3p", out.string()}), 0);
    for (const char* name : {"x.png", "play-3p-first.png", "play-3p-orbit.png", "play-3p-night.png",
                             "play-3p-walled.png", "play-3p-fade.png"})
        EXPECT_TRUE(fs::exists(root / "out" / name)) << name;
    auto luma = shot_3p::image_luma(out.string());
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(luma);
    EXPECT_GT(*luma, 20.0f);

    // Reuses the same output path, so the luma check must come first.
    EXPECT_EQ(shot_3p::run_shot_3p({"morvatel", "--shot-3p", out.string()}, {.upload_avatar = false}), 1);
    EXPECT_FALSE(shot_3p::assess((root / "missing.png").string()));
}

}  // namespace
}  // namespace morvatel
