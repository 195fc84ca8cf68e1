// /we over a world whose columns around the origin are loaded.
#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// Columns -1..14 on x and -1..8 on z are loaded: room for a 200 x 100 floor.
struct EditFixture : CommandFixture {
    // At 16 blocks a column this covers x -16 to 239 and z -16 to 143. Marking a column loaded
    // creates no chunk, which is why a test below can expect zero chunks after a refused paste.
    EditFixture() {
        for (std::int32_t cx = -1; cx <= 14; ++cx)
            for (std::int32_t cz = -1; cz <= 8; ++cz) world.mark_column_loaded(cx, cz);
    }
    // Sets the corners directly, without the player, so a test can use corners that no position
    // could produce.
    void corners(BlockPos a, BlockPos b) {
        edit.pos1 = a;
        edit.pos2 = b;
    }
};

TEST(WorldEdit, CornersAndSize) {
    EditFixture f;
    // Checks the result by its place in the variant, so reordering the alternatives of
    // CommandResult would break this line.
    EXPECT_EQ(f.run("/we set stone").index(), 1u);
    EXPECT_EQ(f.last(), "set both corners first (/we pos1, /we pos2)");
    // No corner is set yet, but the answer is about the name: the block is looked up before the
    // corners are checked.
    f.run("/we set nosuchblock");
    EXPECT_TRUE(f.last().starts_with("unknown item: 'nosuchblock'"));
    f.run("/we set iron_pickaxe");
    EXPECT_EQ(f.last(), "'iron_pickaxe' is not a placeable block");

    f.player.position = {5.2f, 64.0f, 5.9f};
    f.run("/we pos1");
    EXPECT_EQ(f.last(), "pos1 set to (5, 64, 5)");
    // The corners become (5, 64, 5) and (3, 60, 9), so neither is the lower one on every axis.
    // Both ends count: 3 x 5 x 5 = 75 blocks.
    f.player.position = {3.0f, 60.5f, 9.1f};
    f.run("/we POS2");
    f.run("/we size");
    EXPECT_EQ(f.last(), "Selection: 75 blocks");
    f.run("/we replace dirt");
    EXPECT_EQ(f.last(), "usage: /we replace <from> <to>");
    f.run("/we stack 0");
    EXPECT_EQ(f.last(), "usage: /we stack <1-256> [x|y|z]");
    f.run("/we stack 257");
    EXPECT_EQ(f.last(), "usage: /we stack <1-256> [x|y|z]");
    f.run("/we");
    EXPECT_EQ(f.last(), "usage: /we pos1|pos2|set|replace|walls|copy|paste|stack|size|clear");
}

TEST(WorldEdit, LimitsAreCheckedBeforeAnythingIsWritten) {
    EditFixture f;
    // 200 x 100 x 100 is exactly 2,000,000 blocks, which is still accepted. One more layer on z
    // below makes 2,020,000 and is refused.
    f.corners({0, 0, 0}, {199, 99, 99});
    auto r = f.run("/we set stone");
    ASSERT_TRUE(std::holds_alternative<result::RegionChanged>(r)) << f.last();
    EXPECT_EQ(std::get<result::RegionChanged>(r).min, (BlockPos{0, 0, 0}));
    EXPECT_EQ(std::get<result::RegionChanged>(r).max, (BlockPos{199, 99, 99}));
    EXPECT_EQ(f.world.get_block(199, 95, 99), 1);

    f.corners({0, 0, 0}, {199, 99, 100});
    f.run("/we set dirt");
    EXPECT_EQ(f.last(), "selection too large");
    // Still stone from the first set, so the refused one wrote no dirt at this corner.
    EXPECT_EQ(f.world.get_block(0, 0, 0), 1);

    // The selection alone is 1,000,000 blocks and within the limit; it is the stacked result that
    // goes over.
    f.corners({0, 0, 0}, {99, 99, 99});
    f.run("/we stack 3");
    EXPECT_EQ(f.last(), "stack result too large");

    // Spans no player position could give are still counted and refused.
    f.corners({INT32_MIN, 0, INT32_MIN}, {INT32_MAX, 0, INT32_MAX});
    f.run("/we walls dirt");
    EXPECT_EQ(f.last(), "selection too large");
}

TEST(WorldEdit, ABoxIntoAnUnloadedColumnWritesNothing) {
    for (std::string_view line : {"/we set stone", "/we replace dirt stone", "/we walls stone", "/we stack 2 z"}) {
        EditFixture f;
        f.corners({0, 60, 0}, {4, 60, 150});  // columns stop at z 143
        // Here the selection itself is loaded. It is 31 deep on z, so the copies would fill 131 to
        // 161 and 162 to 192, past the edge at 143.
        if (line == "/we stack 2 z") f.corners({0, 60, 100}, {4, 60, 130});
        // Counted before the run, so that even an empty chunk created along the way is noticed.
        std::size_t chunks = f.world.chunks.size();
        auto r = f.run(line);
        EXPECT_TRUE(test::is_error(r)) << line;
        EXPECT_EQ(f.last(), "part of the selection is not loaded — move closer") << line;
        EXPECT_EQ(f.world.chunks.size(), chunks) << line;
        EXPECT_EQ(f.world.get_block(0, 60, 0), 0) << line;
    }
    EditFixture f;
    f.corners({0, 60, 0}, {1, 60, 1});
    f.run("/we copy");
    // The clipboard is two blocks deep on z, so the paste would cover 143, which is loaded, and
    // 144, which is not.
    f.player.position = {10, 60, 143};
    f.run("/we paste");
    EXPECT_EQ(f.last(), "part of the selection is not loaded — move closer");
    EXPECT_EQ(f.world.chunks.size(), 0u);
}

TEST(WorldEdit, CopyPasteStackAndClear) {
    EditFixture f;
    f.corners({0, 60, 0}, {1, 61, 2});
    f.run("/we set stone");
    EXPECT_EQ(f.last(), "Set 12 blocks.");
    f.run("/we paste");
    EXPECT_EQ(f.last(), "clipboard empty (/we copy first)");
    f.run("/we copy");
    EXPECT_EQ(f.last(), "Copied 12 blocks to clipboard.");
    // Clears the corners only; the pastes below show that the clipboard survives.
    f.run("/we clear");
    EXPECT_FALSE(f.edit.pos1 || f.edit.pos2);
    // Two pastes from one copy: pasting does not use up the clipboard. Its lowest corner lands at
    // the feet, so from (20, 70, 10) the box reaches (21, 71, 12).
    for (float x : {20.0f, 40.0f}) {
        f.player.position = {x, 70, 10};
        auto r = f.run("/we paste");
        ASSERT_TRUE(std::holds_alternative<result::RegionChanged>(r)) << f.last();
        EXPECT_EQ(std::get<result::RegionChanged>(r).max, (BlockPos{static_cast<std::int32_t>(x) + 1, 71, 12}));
        EXPECT_EQ(f.world.get_block(static_cast<std::int32_t>(x) + 1, 71, 12), 1);
    }
    f.corners({0, 60, 0}, {1, 61, 2});
    // The box is two high, so two copies on y fill 62 to 63 and 64 to 65. The axis letter may be a
    // capital.
    auto r = f.run("/we stack 2 Y");
    ASSERT_TRUE(std::holds_alternative<result::RegionChanged>(r)) << f.last();
    EXPECT_EQ(std::get<result::RegionChanged>(r).max, (BlockPos{1, 65, 2}));
    EXPECT_EQ(f.world.get_block(1, 65, 2), 1);
    // A word that is no axis falls back to x: the copies fill x 2 to 3 and 4 to 5.
    f.run("/we stack 2 up");
    EXPECT_EQ(f.world.get_block(5, 60, 0), 1);
}

}  // namespace
}  // namespace morvatel::commands
