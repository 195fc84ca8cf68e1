/*
 * Checks a set of block cells kept as bits in 64-bit words, grouped by section: inserting, erasing
 * and looking up cells around section borders, and merging a map of section bits built by hand.
 * The size has to count distinct cells, so a repeated insert, or a merged bit that is already set,
 * must add nothing to it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/cell_set.hpp"

namespace morvatel {
namespace {

// Cells on both sides of section borders, below zero included: a cell must
// never alias another one's bit.
const std::vector<BlockPos> BORDER_CELLS = {
    {0, 0, 0}, {-1, 0, 0}, {15, 15, 15}, {16, 16, 16}, {-16, 31, -17}, {-17, 32, -16}, {5, 95, -1}, {5, 95, 15},
};

TEST(CellSet, CellsStandApartAcrossSectionBorders) {
    CellSet set;
    for (std::size_t i = 0; i < BORDER_CELLS.size(); ++i) {
        EXPECT_TRUE(set.insert(BORDER_CELLS[i]));
        EXPECT_FALSE(set.insert(BORDER_CELLS[i])) << "inserted twice";
        for (std::size_t j = 0; j < BORDER_CELLS.size(); ++j)
            EXPECT_EQ(set.contains(BORDER_CELLS[j]), j <= i) << i << " " << j;
    }
    EXPECT_EQ(set.size(), BORDER_CELLS.size());
    EXPECT_EQ(set.erase({-1, 0, 0}), 1u);
    EXPECT_EQ(set.erase({-1, 0, 0}), 0u);
    EXPECT_EQ(set.erase({100, 0, 100}), 0u);
    EXPECT_FALSE(set.contains({-1, 0, 0}));
    EXPECT_TRUE(set.contains({0, 0, 0}));
    EXPECT_EQ(set.size(), BORDER_CELLS.size() - 1);
}

TEST(CellSet, MergingCountsOnlyNewCells) {
    CellSet set{{1, 2, 3}, {-20, 40, 7}};
    CellSet::Sections found;
    // Dividing the bit index by 64 picks the word and its low six bits pick the place in that
    // word, so index 70 would be bit 6 of word 1.
    auto add = [&](BlockPos p) { found[chunk_key_of(p)][CellSet::bit_of(p) >> 6] |= std::uint64_t{1} << (CellSet::bit_of(p) & 63); };
    add({1, 2, 3});     // already there
    add({1, 2, 4});
    add({-20, 40, 7});  // already there
    add({-21, 40, 7});
    set.merge(found);
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set, (CellSet{{1, 2, 3}, {1, 2, 4}, {-20, 40, 7}, {-21, 40, 7}}));
    EXPECT_FALSE(set == (CellSet{{1, 2, 3}, {1, 2, 4}, {-20, 40, 7}, {-21, 40, 8}}));
}

}  // namespace
}  // namespace morvatel
