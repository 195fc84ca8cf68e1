#include <gtest/gtest.h>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/region_tools.hpp"

using namespace morvatel;
using namespace morvatel::worldedit;

namespace {

// Columns -2..2 on both axes count as generated; everything else is not.
World loaded_world() {
    World w;
    for (int cx = -2; cx <= 2; ++cx)
        for (int cz = -2; cz <= 2; ++cz) w.mark_column_loaded(cx, cz);
    return w;
}

}  // namespace

TEST(RegionTools, SetReplaceAndWallsCountWhatTheyChange) {
    World w = loaded_world();
    EXPECT_EQ(*region_set(w, {0, 10, 0}, {3, 10, 3}, block::STONE), 16u);
    EXPECT_EQ(*region_set(w, {3, 10, 3}, {0, 10, 0}, block::STONE), 0u);  // already stone
    EXPECT_EQ(*region_set(w, {0, 20, 0}, {1, 20, 1}, 0), 0u);              // air over air
    EXPECT_EQ(*region_replace(w, {0, 10, 0}, {3, 11, 3}, 0, block::DIRT), 16u);
    EXPECT_EQ(w.get_block(2, 11, 2), block::DIRT);
    EXPECT_EQ(w.get_block(2, 10, 2), block::STONE);

    World walls = loaded_world();
    EXPECT_EQ(*region_walls(walls, {0, 10, 0}, {4, 12, 4}, block::COBBLESTONE), 48u);
    EXPECT_EQ(walls.get_block(2, 11, 2), 0);  // inside stays open
    EXPECT_EQ(walls.get_block(0, 12, 3), block::COBBLESTONE);
}

TEST(RegionTools, RowsOutsideTheWorldAreNotCounted) {
    World w = loaded_world();
    EXPECT_EQ(*region_set(w, {0, -5, 0}, {0, 100, 0}, block::STONE), 96u);
    Clipboard clip{{block::STONE, block::STONE}, {1, 2, 1}};
    EXPECT_EQ(*clipboard_paste(w, clip, {1, 95, 1}), 1u);
}

TEST(RegionTools, CopyOrderAndPasteOverwritesWithAir) {
    World w = loaded_world();
    std::uint16_t id = 100;
    for (int z : {6, 7})
        for (int x : {0, 1, 2}) w.set_block(x, 5, z, id++);
    auto clip = region_copy(w, {2, 5, 7}, {0, 5, 6});
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->size, (std::array<std::int64_t, 3>{3, 1, 2}));
    EXPECT_EQ(clip->blocks, (std::vector<std::uint16_t>{100, 101, 102, 103, 104, 105}));

    region_set(w, {10, 5, 10}, {12, 6, 12}, block::STONE);
    Clipboard air{{0, 0}, {2, 1, 1}};
    EXPECT_EQ(*clipboard_paste(w, air, {10, 5, 10}), 2u);
    EXPECT_EQ(w.get_block(11, 5, 10), 0);
    EXPECT_EQ(*clipboard_paste(w, Clipboard{}, {0, 0, 0}), 0u);
    EXPECT_FALSE(clipboard_paste(w, Clipboard{{1}, {2, 1, 1}}, {0, 0, 0}));  // size and blocks disagree
}

TEST(RegionTools, StackWritesCopiesAlongTheAxis) {
    World w = loaded_world();
    region_set(w, {0, 10, 0}, {1, 12, 3}, block::STONE);  // 2 × 3 × 4
    auto r = region_stack(w, {0, 10, 0}, {1, 12, 3}, 1, 3);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->count, 72u);
    EXPECT_EQ(r->min, (BlockPos{0, 10, 0}));
    EXPECT_EQ(r->max, (BlockPos{1, 21, 3}));
    EXPECT_EQ(w.get_block(1, 21, 3), block::STONE);
    EXPECT_EQ(w.get_block(1, 22, 3), 0);

    auto none = region_stack(w, {0, 10, 0}, {1, 12, 3}, 0, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count, 0u);
    EXPECT_EQ(none->max, (BlockPos{1, 12, 3}));
}

TEST(RegionTools, RefusalsWriteNothing) {
    World w = loaded_world();
    auto blocks_now = [&] {
        std::size_t n = 0;
        for (const auto& [k, c] : w.chunks) n += k.y >= 0 ? 1 : 0;
        return n;
    };
    struct Case {
        const char* what;
        std::function<Status()> run;
        const char* error;
    };
    auto status = [](const auto& r) -> Status {
        if (r) return {};
        return std::unexpected(r.error());
    };
    const Case cases[] = {
        {"3,000,000-cell copy", [&] { return status(region_copy(w, {-30, 0, -30}, {-30 + 299, 99, -30 + 99})); },
         "selection too large"},
        {"2,000,001-cell set", [&] { return status(region_set(w, {0, 0, 0}, {0, 0, 2'000'000}, 1)); },
         "selection too large"},
        {"whole-range box", [&] {
             return status(region_replace(w, {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX}, 0, 1));
         },
         "selection too large"},
        {"set into an unloaded column", [&] { return status(region_set(w, {30, 10, 0}, {50, 10, 0}, block::STONE)); },
         "the box reaches land that is not loaded"},
        {"walls into an unloaded column", [&] { return status(region_walls(w, {-40, 10, 0}, {0, 10, 0}, block::STONE)); },
         "the box reaches land that is not loaded"},
        {"stack growing out of the loaded land", [&] { return status(region_stack(w, {0, 10, 0}, {15, 10, 0}, 0, 3)); },
         "the box reaches land that is not loaded"},
        {"stack of 1,000,000 cells three times", [&] {
             return status(region_stack(w, {0, 0, 0}, {9, 9, 9999}, 0, 3));
         },
         "stack result too large"},
        {"stack 257", [&] { return status(region_stack(w, {0, 0, 0}, {0, 0, 0}, 0, 257)); },
         "stack count outside 1..256"},
        {"paste into an unloaded column", [&] {
             return status(clipboard_paste(w, Clipboard{{1}, {1, 1, 1}}, {100, 10, 100}));
         },
         "the box reaches land that is not loaded"},
    };
    for (const auto& c : cases) {
        auto r = c.run();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_EQ(blocks_now(), 0u);
    EXPECT_TRUE(w.edited_columns.empty());
    // Exactly the cap is accepted, one more layer is not.
    EXPECT_TRUE(region_set(w, {-32, -200, -32}, {-32 + 49, 299, -32 + 79}, 0));
    EXPECT_FALSE(region_set(w, {-32, -200, -32}, {-32 + 50, 299, -32 + 79}, 0));
}

TEST(RegionTools, AffectedChunks) {
    auto keys = affected_chunks({-1, 0, 15}, {16, 20, 16});
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys.front(), (ChunkKey{-1, 0, 0}));
    EXPECT_EQ(keys[1], (ChunkKey{-1, 0, 1}));
    EXPECT_EQ(keys.back(), (ChunkKey{1, 1, 1}));
    EXPECT_TRUE(affected_chunks({0, 5, 0}, {0, 4, 0}).empty());
    EXPECT_EQ(affected_chunks({0, -20, 0}, {0, 0, 0}).size(), 3u);  // rows below the world listed too
}
