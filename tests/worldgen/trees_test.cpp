#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <tuple>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/trees.hpp"

namespace morvatel {
namespace {

using tree_shapes::place_tree;
using tree_shapes::TreeBlock;
using tree_shapes::TreeSpecies;

// Logs standing in the base column from dy 0 upwards without a gap.
std::int32_t trunk_height(const std::vector<TreeBlock>& tree, std::uint16_t log) {
    std::set<std::int32_t> ys;
    for (const auto& b : tree)
        if (b.block == log && b.dx == 0 && b.dz == 0) ys.insert(b.dy);
    std::int32_t h = 0;
    while (ys.contains(h)) ++h;
    return h;
}

TEST(TreeShapes, RandomTreesStayInTheirRangesWithoutRepeatedCells) {
    // Trunk measured as the unbroken log column at (0, 0): the oak's and the
    // jungle tree's top log sits on the trunk, the acacia's straight run is
    // its r + 3 logs.
    struct Range {
        std::int32_t lo, hi;
    };
    const Range ranges[] = {{5, 8}, {6, 9}, {7, 13}, {9, 17}, {3, 5}, {6, 9}, {10, 14}};
    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::int32_t> coord(-2'000'000, 2'000'000);
    std::set<std::int32_t> seen_heights[7];
    for (int i = 0; i < 10'000; ++i) {
        auto species = static_cast<TreeSpecies>(rng() % 7);
        std::int32_t x = coord(rng), z = coord(rng);
        std::uint32_t seed = rng();
        auto tree = place_tree(species, x, z, seed);
        auto s = static_cast<std::size_t>(species);
        std::uint16_t log = tree_shapes::log_of(species), leaves = tree_shapes::leaves_of(species);
        std::int32_t t = trunk_height(tree, log);
        ASSERT_GE(t, ranges[s].lo) << "species " << s << " at " << x << "," << z << " seed " << seed;
        ASSERT_LE(t, ranges[s].hi) << "species " << s << " at " << x << "," << z << " seed " << seed;
        seen_heights[s].insert(t);
        std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> cells;
        for (const auto& b : tree) {
            ASSERT_TRUE(b.block == log || b.block == leaves);
            // Generation looks for trees no further than this from a column.
            ASSERT_LE(std::abs(b.dx), 5);
            ASSERT_LE(std::abs(b.dz), 5);
            ASSERT_TRUE(cells.insert({b.dx, b.dy, b.dz}).second)
                << "species " << s << " repeats (" << b.dx << "," << b.dy << "," << b.dz << ")";
        }
        ASSERT_EQ(tree, place_tree(species, x, z, seed));
    }
    // Every height of each range turns up, so the hash is not stuck on one.
    for (std::size_t s = 0; s < 7; ++s)
        EXPECT_EQ(seen_heights[s].size(), static_cast<std::size_t>(ranges[s].hi - ranges[s].lo + 1)) << s;
}

TEST(TreeShapes, TallestSpruceHas431Entries) {
    std::size_t found = 0;
    for (std::int32_t x = 0; x < 200 && !found; ++x) {
        auto tree = place_tree(TreeSpecies::Spruce, x, -17, 99);
        if (trunk_height(tree, block::SPRUCE_LOG) == 13) found = tree.size();
    }
    EXPECT_EQ(found, 431u);
}

TEST(TreeShapes, AcaciaBendFollowsOnlyTheLowBitsOfXXorSeed) {
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        auto x = static_cast<std::int32_t>(rng()), z = static_cast<std::int32_t>(rng());
        std::uint32_t seed = rng();
        const auto& d = DIR4[(static_cast<std::uint32_t>(x) ^ seed) & 3];
        for (std::int32_t dz_shift : {0, 1, -977}) {
            auto tree = place_tree(TreeSpecies::Acacia, x, z + dz_shift, seed);
            auto bent = std::find_if(tree.begin(), tree.end(), [](const TreeBlock& b) {
                return b.block == block::ACACIA_LOG && (b.dx != 0 || b.dz != 0);
            });
            ASSERT_NE(bent, tree.end());
            ASSERT_EQ(bent->dx, d[0]);
            ASSERT_EQ(bent->dz, d[1]);
            // The crown is centred two steps out along the bend.
            std::int32_t sx = 0, sz = 0, n = 0;
            for (const auto& b : tree)
                if (b.block == block::ACACIA_LEAVES) sx += b.dx, sz += b.dz, ++n;
            ASSERT_EQ(n, 21);
            ASSERT_EQ(sx, 21 * 2 * d[0]);
            ASSERT_EQ(sz, 21 * 2 * d[1]);
        }
    }
}

TEST(TreeShapes, OakListsTrunkFirstAndTopLogLast) {
    auto tree = place_tree(TreeSpecies::Oak, 5, 9, 3);
    std::int32_t t = trunk_height(tree, block::OAK_LOG) - 1;
    ASSERT_EQ(tree.size(), static_cast<std::size_t>(t + 24 + 8 + 5 + 1));
    for (std::int32_t i = 0; i < t; ++i)
        EXPECT_EQ(tree[static_cast<std::size_t>(i)], (TreeBlock{0, i, 0, block::OAK_LOG}));
    EXPECT_EQ(tree.back(), (TreeBlock{0, t, 0, block::OAK_LOG}));
    // Within a layer dx is the outer loop.
    EXPECT_EQ(tree[static_cast<std::size_t>(t)], (TreeBlock{-2, t - 2, 0, block::OAK_LEAVES}));
}

TEST(TreeShapes, SaplingIdsMapToSpecies) {
    EXPECT_EQ(tree_shapes::species_of_sapling(block::SAPLING_OAK), TreeSpecies::Oak);
    EXPECT_EQ(tree_shapes::species_of_sapling(block::SAPLING_RUBBER), TreeSpecies::Rubber);
    EXPECT_FALSE(tree_shapes::species_of_sapling(block::SAPLING_OAK - 1));
    EXPECT_FALSE(tree_shapes::species_of_sapling(block::SAPLING_RUBBER + 1));
}

TEST(GrowTree, WritesOnlyIntoAirOfLoadedColumns) {
    // A birch at the east edge of a loaded column: its crown reaches into the
    // never-generated column to the east, which must stay absent.
    World w;
    w.mark_column_loaded(0, 0);
    const BlockPos base{15, 70, 8};
    w.set_block(15, 73, 8, block::STONE);  // inside the trunk
    w.set_block(14, 69, 8, block::DIRT);
    auto tree = place_tree(TreeSpecies::Birch, base.x, base.z, 5);
    auto written = tree_shapes::grow_tree(w, TreeSpecies::Birch, base, 5);

    EXPECT_FALSE(w.get_chunk({1, 4, 0})) << "a chunk was created in an unloaded column";
    EXPECT_EQ(w.get_block(15, 73, 8), block::STONE);
    std::size_t inside = 0;
    for (const auto& b : tree) {
        BlockPos p{base.x + b.dx, base.y + b.dy, base.z + b.dz};
        bool ours = p.x >= 0 && p.x < 16 && !(p.x == 15 && p.y == 73 && p.z == 8);
        if (ours) {
            ++inside;
            EXPECT_EQ(w.get_block(p.x, p.y, p.z), b.block);
        }
    }
    EXPECT_EQ(written.size(), inside);

    // Growing again finds every cell taken.
    EXPECT_TRUE(tree_shapes::grow_tree(w, TreeSpecies::Birch, base, 5).empty());
}

TEST(GrowTree, SkipsCellsAboveTheWorld) {
    World w;
    w.mark_column_loaded(0, 0);
    auto written = tree_shapes::grow_tree(w, TreeSpecies::Rubber, {4, 90, 4}, 1);
    ASSERT_FALSE(written.empty());
    for (const auto& p : written) EXPECT_LT(p.y, WORLD_HEIGHT);
}

}  // namespace
}  // namespace morvatel
