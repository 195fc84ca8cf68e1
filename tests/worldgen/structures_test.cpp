#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/mineshafts.hpp"
#include "worldgen/ravines.hpp"
#include "worldgen/worldtool.hpp"

namespace morvatel {
namespace {

using worldgen::generate_area;
using worldgen::world_digest_hex;

bool is_plant(std::uint16_t id) {
    switch (id) {
        case block::TALL_GRASS: case block::PAPYRUS_STAGE_3: case block::BERRY_BUSH_3: case block::CORNFLOWER:
        case block::FIELD_POPPY: case block::BUTTERCUP: case block::COTTON_PLANT: case block::HEMP_PLANT:
            return true;
        default: return false;
    }
}

bool is_leaves(std::uint16_t id) {
    switch (id) {
        case block::OAK_LEAVES: case block::BIRCH_LEAVES: case block::SPRUCE_LEAVES: case block::JUNGLE_LEAVES:
        case block::ACACIA_LEAVES: case block::DARK_OAK_LEAVES: case block::RUBBER_LEAVES: return true;
        default: return false;
    }
}

struct Area {
    std::uint32_t seed;
    std::int32_t cx, cz;
};

// Leaves on both sides of the x border between columns cx and cx + 1.
bool tree_across_border(const World& w, std::int32_t cx, std::int32_t cz) {
    std::int32_t x = cx * 16 + 15;
    for (std::int32_t z = cz * 16; z < cz * 16 + 16; ++z)
        for (std::int32_t y = 60; y < WORLD_HEIGHT; ++y)
            if (is_leaves(w.get_block(x, y, z)) && is_leaves(w.get_block(x + 1, y, z))) return true;
    return false;
}

Area find_tree_area() {
    for (std::uint32_t seed = 0;; ++seed) {
        World w;
        generate_area(w, seed, 0, 0, 1, false);
        if (tree_across_border(w, 0, 0)) return {seed, 0, 0};
    }
}

// The first seed from `from` whose region cell (0, 0) holds the structure.
template <class Find>
std::uint32_t find_seed(Find find, std::uint32_t from = 0) {
    for (std::uint32_t seed = from;; ++seed) {
        BiomeGenerator g(seed);
        if (find(g, seed)) return seed;
    }
}

TEST(StructureOrder, RowAndReverseOrderGiveEqualWorlds) {
    const std::uint32_t ravine_seed = find_seed([](const BiomeGenerator& g, std::uint32_t s) {
        return ravine_gen::ravine_of_cell(0, 0, g, s).has_value();
    });
    const std::uint32_t shaft_seed = find_seed([](const BiomeGenerator& g, std::uint32_t s) {
        return mineshaft_gen::mineshaft_of_cell(0, 0, g, s).has_value();
    });
    BiomeGenerator rg(ravine_seed), mg(shaft_seed);
    auto rv = *ravine_gen::ravine_of_cell(0, 0, rg, ravine_seed);
    auto ms = *mineshaft_gen::mineshaft_of_cell(0, 0, mg, shaft_seed);

    struct Case {
        const char* what;
        Area area;
    };
    const Case cases[] = {
        {"tree across a column border", find_tree_area()},
        {"ravine", {ravine_seed, rv.sx >> 4, rv.sz >> 4}},
        {"mineshaft", {shaft_seed, ms.sx >> 4, ms.sz >> 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World rows, reversed;
        generate_area(rows, c.area.seed, c.area.cx, c.area.cz, 2, false);
        generate_area(reversed, c.area.seed, c.area.cx, c.area.cz, 2, true);
        EXPECT_EQ(world_digest_hex(rows), world_digest_hex(reversed));
        // Structures are what generation makes again, not edits.
        EXPECT_TRUE(rows.edited_columns.empty());

        // Generating an area again changes nothing.
        std::string before = world_digest_hex(rows);
        generate_area(rows, c.area.seed, c.area.cx, c.area.cz, 2, false);
        EXPECT_EQ(world_digest_hex(rows), before);
    }
    // The structures are really there.
    World r;
    generate_area(r, ravine_seed, rv.sx >> 4, rv.sz >> 4, 1, false);
    EXPECT_EQ(r.get_block(rv.sx, rv.bottom + 2, rv.sz), block::AIR);
    EXPECT_EQ(r.get_block(rv.sx, rv.bottom, rv.sz), rv.lava ? block::LAVA : block::AIR);
    World m;
    generate_area(m, shaft_seed, ms.sx >> 4, ms.sz >> 4, 1, false);
    EXPECT_EQ(m.get_block(ms.sx, ms.level + 15, ms.sz), block::OAK_PLANKS);
    EXPECT_EQ(m.get_block(ms.sx, ms.level + 16, ms.sz), block::AIR);
}

TEST(StructureCells, RegionCellsRoundTowardsMinusInfinity) {
    struct Case {
        std::int32_t chunk, ravine, mineshaft;
    };
    const Case cases[] = {{0, 0, 0}, {39, 0, 1}, {40, 1, 1}, {-1, -1, -1}, {-24, -1, -1}, {-25, -1, -2},
                          {-40, -1, -2}, {-41, -2, -2}};
    for (const auto& c : cases) {
        EXPECT_EQ(ravine_gen::cell_of(c.chunk), c.ravine) << c.chunk;
        EXPECT_EQ(mineshaft_gen::cell_of(c.chunk), c.mineshaft) << c.chunk;
    }
}

TEST(Scatter, PlantsTreesAndHivesFollowTheGround) {
    // A few areas with shores, lowland and forest.
    std::size_t papyrus = 0, trees_at_62 = 0, hives = 0;
    for (std::uint32_t seed : {1u, 2u, 3u, 42u}) {
        BiomeGenerator g(seed);
        World w;
        generate_area(w, seed, 0, 0, 3, false);
        for (std::int32_t z = -48; z < 64; ++z) {
            for (std::int32_t x = -48; x < 64; ++x) {
                const std::int32_t h = g.terrain_height(x, z);
                if (h < 0 || h + 1 >= WORLD_HEIGHT) continue;
                const std::uint16_t above = w.get_block(x, h + 1, z);
                if (above == block::PAPYRUS_STAGE_3) {
                    ++papyrus;
                    EXPECT_EQ(h, 63) << x << "," << z;
                    bool water = false;
                    for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                        water = water || w.get_block(x + dx, 62, z + dz) == block::WATER;
                    EXPECT_TRUE(water) << x << "," << z;
                }
                if (is_plant(above)) {
                    EXPECT_GE(h, 63) << x << "," << z;
                }
                if (h == 62 && is_any_log_block(above)) ++trees_at_62;
            }
        }
        for (const auto& [p, e] : w.iter_hives()) {
            ++hives;
            EXPECT_EQ(w.get_block(p.x, p.y, p.z), block::BEE_HIVE);
            EXPECT_EQ(e.reserved, 1);
            EXPECT_EQ(e.honey, 2);
        }
    }
    EXPECT_GT(papyrus, 0u);
    EXPECT_GT(trees_at_62, 0u) << "ground at h 62 grows trees";
    EXPECT_GT(hives, 0u);
}

TEST(Mineshafts, SupportsStandEveryFiveBlocksButNotAtTheHub) {
    const std::uint32_t seed = find_seed([](const BiomeGenerator& g, std::uint32_t s) {
        return mineshaft_gen::mineshaft_of_cell(0, 0, g, s).has_value();
    });
    BiomeGenerator g(seed);
    auto ms = *mineshaft_gen::mineshaft_of_cell(0, 0, g, seed);
    World w;
    for (std::int32_t cx = (ms.sx - 2) >> 4; cx <= (ms.sx + ms.lengths[0] + 2) >> 4; ++cx)
        for (std::int32_t cz = (ms.sz - 2) >> 4; cz <= (ms.sz + 2) >> 4; ++cz)
            worldgen::generate_column(w, cx, cz, g, worldgen::loader_steps());
    const std::int32_t y = ms.level + 16;
    for (std::int32_t s = 0; s <= ms.lengths[0]; ++s) {
        const bool support = s > 0 && s % 5 == 0;
        for (std::int32_t j : {-1, 1}) {
            EXPECT_EQ(w.get_block(ms.sx + s, y, ms.sz + j), support ? block::FENCE_POST : block::AIR) << "s " << s;
            EXPECT_EQ(w.get_block(ms.sx + s, y + 1, ms.sz + j), support ? block::FENCE_POST : block::AIR) << "s " << s;
        }
        if (support) {
            EXPECT_EQ(w.get_block(ms.sx + s, y + 2, ms.sz), block::OAK_PLANKS) << "s " << s;
        }
        EXPECT_EQ(w.get_block(ms.sx + s, y - 1, ms.sz), block::OAK_PLANKS) << "s " << s;
    }
}

TEST(Mineshafts, ChestsHoldThreeToFiveStacksAndKeepWhatIsLeft) {
    std::set<std::size_t> sizes;
    for (std::int32_t i = 0; i < 2000; ++i) {
        auto loot = mineshaft_gen::chest_loot(i * 37 - 5000, static_cast<std::uint32_t>(i % 4), i * 11, -i * 7);
        ASSERT_GE(loot.size(), 3u);
        ASSERT_LE(loot.size(), 5u);
        sizes.insert(loot.size());
        for (const auto& st : loot) ASSERT_GE(st.count, 1);
    }
    EXPECT_EQ(sizes.size(), 3u);

    const std::uint32_t seed = find_seed([](const BiomeGenerator& g, std::uint32_t s) {
        return mineshaft_gen::mineshaft_of_cell(0, 0, g, s).has_value();
    });
    BiomeGenerator g(seed);
    auto ms = *mineshaft_gen::mineshaft_of_cell(0, 0, g, seed);
    const BlockPos chest{ms.sx + (3 * ms.lengths[0]) / 5, ms.level + 16, ms.sz};
    const std::int32_t cx = chest.x >> 4, cz = chest.z >> 4;
    World w;
    worldgen::generate_column(w, cx, cz, g, worldgen::loader_steps());
    ASSERT_EQ(w.get_block(chest.x, chest.y, chest.z), block::CHEST);
    ASSERT_TRUE(w.chest_at(chest));
    const auto& slots = w.chest_at(chest)->slots;
    EXPECT_EQ(slots.size(), 27u);
    auto filled = static_cast<std::size_t>(
        std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.has_value(); }));
    EXPECT_EQ(filled, mineshaft_gen::chest_loot(ms.sx, 0, chest.x, chest.z).size());
    EXPECT_TRUE(slots[0].has_value());

    // A player empties the chest; the column is generated again, in place and
    // after its chunks were dropped: the chest stays, empty.
    auto* data = w.block_entity_mut<ChestData>(chest);
    ASSERT_TRUE(data);
    for (auto& s : data->slots) s.reset();
    worldgen::generate_column(w, cx, cz, g, worldgen::loader_steps());
    EXPECT_EQ(w.get_block(chest.x, chest.y, chest.z), block::CHEST);
    for (std::int32_t cy = 0; cy < 6; ++cy) w.chunks.erase({cx, cy, cz});
    worldgen::generate_column(w, cx, cz, g, worldgen::loader_steps());
    EXPECT_EQ(w.get_block(chest.x, chest.y, chest.z), block::CHEST);
    for (const auto& s : w.chest_at(chest)->slots) EXPECT_FALSE(s.has_value());
}

TEST(StructureDigests, PinnedAreas) {
    struct Case {
        std::uint32_t seed;
        std::int32_t cx, cz, r;
        const char* digest;
    };
    const Case cases[] = {
        {42, 0, 0, 2, "e62ab29846e71e66481cef3ff179f421086d818323c4e9af28a7662818aa1d0d"},
        {0, 0, 0, 2, "b20a1df2fa556b0d86ef0fe9c34b031193cbb43176a02fbb23c1b21ebb83d5ac"},   // trees
        {3, 14, 27, 2, "2d0d9ae3d4456cccc878c15f4a20838b8d13ef9a4020091a44ea24cbfe45456a"},  // a ravine
        {3, 14, 15, 2, "8013a9586689a3026fb0feb029bc1d4f47abeec3a6490bed36123fe1412b160c"},  // a mineshaft
    };
    for (const auto& c : cases) {
        World w;
        generate_area(w, c.seed, c.cx, c.cz, c.r, false);
        EXPECT_EQ(world_digest_hex(w), c.digest) << c.seed << " (" << c.cx << "," << c.cz << ")";
    }
}

TEST(WorldTool, CensusCountsEveryCellAndDigestsTheArea) {
    std::vector<std::string_view> args{"42", "0", "0", "--census", "1"};
    std::ostringstream out, err;
    ASSERT_EQ(worldgen::run_worldtool(args, out, err), 0) << err.str();
    std::istringstream lines(out.str());
    std::string name, last_name;
    std::uint64_t total = 0;
    std::string digest;
    while (lines >> name) {
        if (name == "digest") {
            lines >> digest;
            break;
        }
        std::uint64_t n = 0;
        lines >> n;
        EXPECT_LT(last_name, name) << "names are sorted";
        EXPECT_GT(n, 0u);
        last_name = name;
        total += n;
    }
    EXPECT_EQ(total, 9u * 16 * 16 * WORLD_HEIGHT);
    EXPECT_EQ(digest.size(), 64u);

    std::vector<std::string_view> reversed{"42", "0", "0", "--census", "1", "--reverse"};
    std::ostringstream rout;
    ASSERT_EQ(worldgen::run_worldtool(reversed, rout, err), 0);
    EXPECT_EQ(rout.str(), out.str());

    for (std::vector<std::string_view> bad : {std::vector<std::string_view>{"42", "0", "0", "--census"},
                                              {"42", "0", "0", "--census", "-1"},
                                              {"42", "0", "0", "--census", "17"},
                                              {"42", "0", "0", "--census", "x"},
                                              {"42", "134217727", "0", "--census", "1"},
                                              {"42", "0", "0", "--census", "1", "--bogus"}}) {
        std::ostringstream o, e;
        EXPECT_EQ(worldgen::run_worldtool(bad, o, e), 2) << bad.back();
        EXPECT_FALSE(e.str().empty());
        EXPECT_TRUE(o.str().empty());
    }
}

}  // namespace
}  // namespace morvatel
