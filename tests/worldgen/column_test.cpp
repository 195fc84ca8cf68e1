/*
 * Tests the generation of one world column, the gallery maze and the command-line tool that prints
 * column digests. A case typically makes a World and a BiomeGenerator, picks the kind of world
 * through plain fields such as world_type and ground, calls generate_column and then reads cells
 * back or hashes the column. Those fields have to be set before the call, because generation takes
 * its settings from the world. Digests pin exact output, while the cell-by-cell cases say which
 * rule broke.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/gallery_layout.hpp"
#include "worldgen/worldtool.hpp"

namespace morvatel {
namespace {

using worldgen::generate_column;

// Uses a new world and generator per call, so the digest can depend on nothing but the seed and
// the column coordinates.
std::string generated_digest(std::uint32_t seed, std::int32_t cx, std::int32_t cz) {
    World w;
    BiomeGenerator g(seed);
    generate_column(w, cx, cz, g);
    return worldgen::column_digest_hex(w, cx, cz);
}

TEST(ColumnGeneration, GoldenDigests) {
    struct Case {
        std::uint32_t seed;
        std::int32_t cx, cz;
        const char* sha256;
    };
    // The seeds include both ends of the 32-bit range, and the columns include negative
    // coordinates. An intended change to the terrain changes these digests, and the one for seed
    // 42 at (-1, -1) is repeated in the WorldTool test, so the two must be updated together.
    const Case cases[] = {
        {0, 0, 0, "0ed753e79b990b55389cc489040b702892e7d662faa805de7ac2bfc3746348ac"},
        {0, -1, -1, "4c214f2aae9870a52c01b629bd20b1abeb0cd6b6609908edb28d297fc0eedda4"},
        {0, 17, -5, "f4b17a8fd9ed10ce4eaae6399a0135dcf91086c23edd9458c232ea3395b67a29"},
        {42, 0, 0, "a30b0c4aa1a90812e0cc04c15b28047a66668142367ff8530235b5b60cf9ff24"},
        {42, -1, -1, "3f69dcb3afb7e26548ba3c68d85e66cebbb06aebeb07ffdcf1fdd23a8594b98e"},
        {42, 17, -5, "a19ad4cfecbca691166921fe4ddb83e79e8c39a7585ed0a0fe33ba78d94217fb"},
        {4294967295u, 0, 0, "d42cf24ea231cadab6afe308490bd1fc52117250c1b97623f7c1ba5bc1e9ef64"},
        {4294967295u, -1, -1, "1ee93313d6a2b8198583b998d60d813e03ee1ff43540b8085f316e57ab0a615e"},
        {4294967295u, 17, -5, "b29ed8a25aa41703d4a249816e63a735422148bedb38f0a7ab10df1798f92c17"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generated_digest(c.seed, c.cx, c.cz), c.sha256) << c.seed << " (" << c.cx << "," << c.cz << ")";
}

// Builds the same two neighbours in opposite orders with one shared generator. It would fail if a
// column wrote into its neighbour, or if the generator carried state from one call to the next.
TEST(ColumnGeneration, OrderOfColumnsDoesNotMatter) {
    BiomeGenerator g(42);
    World first, second;
    generate_column(first, 0, 0, g);
    generate_column(first, 1, 0, g);
    generate_column(second, 1, 0, g);
    generate_column(second, 0, 0, g);
    EXPECT_EQ(worldgen::column_digest_hex(first, 0, 0), worldgen::column_digest_hex(second, 0, 0));
    EXPECT_EQ(worldgen::column_digest_hex(first, 1, 0), worldgen::column_digest_hex(second, 1, 0));
}

TEST(ColumnGeneration, NormalColumnInvariants) {
    for (std::uint32_t seed : {0u, 42u, 4294967295u}) {
        BiomeGenerator g(seed);
        // Negative columns check the step from column to block coordinates: cx = -40 covers x from
        // -640 to -625.
        for (auto [cx, cz] : {std::pair{0, 0}, {-1, -1}, {17, -5}, {-40, 33}, {95, 7}}) {
            World w;
            generate_column(w, cx, cz, g);
            EXPECT_TRUE(w.is_column_loaded(cx, cz));
            // Six levels of 16 cells make up the world height of 96.
            for (std::int32_t cy = 0; cy < 6; ++cy) {
                const Chunk* c = w.get_chunk({cx, cy, cz});
                // A missing chunk is allowed and reads as air; what may not happen is a stored
                // chunk with nothing in it.
                if (!c) continue;
                EXPECT_TRUE(c->dirty);
                bool any = false;
                for (auto id : c->blocks) any = any || id != block::AIR;
                EXPECT_TRUE(any) << "all-air chunk stored at level " << cy;
            }
            for (std::int32_t z = cz * 16; z < cz * 16 + 16; ++z) {
                for (std::int32_t x = cx * 16; x < cx * 16 + 16; ++x) {
                    // The cell checks use ASSERT so that the first wrong cell ends the test
                    // instead of flooding the log with thousands of failures.
                    ASSERT_EQ(w.get_block(x, 0, z), block::BEDROCK);
                    // Sea level is y = 62, so the first height that must be free of water is 63.
                    for (std::int32_t y = 63; y < 96; ++y) ASSERT_NE(w.get_block(x, y, z), block::WATER) << y;
                    Biome b = g.biome_at(x, z);
                    std::int32_t h = g.terrain_height(x, z);
                    // The lower bound of 1 skips the bedrock at y = 0 even when the terrain height
                    // is negative. With h = 50, cells 51 to 62 must be water, or air in Mountains;
                    // with h = 62 or more the loop has nothing to check.
                    for (std::int32_t y = std::max(h + 1, 1); y <= 62; ++y)
                        ASSERT_EQ(w.get_block(x, y, z), b == Biome::Mountains ? block::AIR : block::WATER)
                            << x << "," << y << "," << z << " " << biome_name(b);
                    // Ties the stored column to the single-cell recipe at every height, so the two
                    // ways of asking for a block cannot drift apart.
                    for (std::int32_t y = 0; y < 96; ++y)
                        ASSERT_EQ(w.get_block(x, y, z), worldgen::biome_block_at(y, h, b, g, x, z));
                }
            }
        }
    }
}

// Heights at the limits of int32 catch arithmetic such as h + 1 or h - y that would overflow,
// which is undefined behaviour for signed integers.
TEST(ColumnGeneration, CellRecipeAtExtremeHeights) {
    BiomeGenerator g(1);
    for (Biome b : {Biome::Desert, Biome::Mountains, Biome::Plains})
        for (std::int32_t y : {0, 1, 40, 95}) {
            // With the ground infinitely low, y = 0 is still bedrock, 1 and 40 are under the sea
            // except in Mountains, and 95 is open air.
            EXPECT_EQ(worldgen::biome_block_at(y, std::numeric_limits<std::int32_t>::min(), b, g, 5, 5),
                      y == 0 ? block::BEDROCK : (y <= 62 && b != Biome::Mountains ? block::WATER : block::AIR));
            std::uint16_t deep = worldgen::biome_block_at(y, std::numeric_limits<std::int32_t>::max(), b, g, 5, 5);
            EXPECT_NE(deep, block::AIR) << "all ground below an endless height";
        }
}

TEST(ColumnGeneration, RegenerationKeepsBuiltChunks) {
    BiomeGenerator g(3);
    World w;
    generate_column(w, 2, 2, g);
    std::string before = worldgen::column_digest_hex(w, 2, 2);
    generate_column(w, 2, 2, g);
    EXPECT_EQ(worldgen::column_digest_hex(w, 2, 2), before) << "generating twice changes nothing";

    // Block (32, 5, 32) is the first corner of column (2, 2) at level 0. That chunk now differs
    // from generated terrain and has to survive as it is.
    w.set_block(32, 5, 32, block::GLASS);
    // Level 3 is missing and level 2 becomes empty, the two states in which a chunk counts as not
    // yet built and is filled again.
    w.chunks.erase({2, 3, 2});
    w.chunks[{2, 2, 2}] = Chunk{};  // an all-air chunk is replaced
    generate_column(w, 2, 2, g);
    EXPECT_EQ(w.get_block(32, 5, 32), block::GLASS) << "chunks with blocks are never touched";
    World fresh;
    generate_column(fresh, 2, 2, g);
    // Level 0 is left out because of the glass. Both pointers are dereferenced unchecked, so the
    // chosen seed and column must have blocks somewhere in y 32 to 47 and in y 48 to 63.
    for (std::int32_t cy : {2, 3}) EXPECT_EQ(w.get_chunk({2, cy, 2})->blocks, fresh.get_chunk({2, cy, 2})->blocks);
}

TEST(ColumnGeneration, LaterStepsRunInOrderEvenOverKeptChunks) {
    BiomeGenerator g(3);
    World w;
    std::string order;
    worldgen::ColumnSteps steps;
    // Every hook appends its own letter, so the string records both which steps ran and in what
    // sequence. The sequence comes from generate_column, not from the order of these assignments.
    steps.surface_scatter = [&](World&, std::int32_t, std::int32_t, const BiomeGenerator&) { order += 's'; };
    steps.villages = [&](World&, std::int32_t, std::int32_t, const BiomeGenerator&) { order += 'v'; };
    steps.hideouts = [&](World&, std::int32_t, std::int32_t, const BiomeGenerator&) { order += 'h'; };
    steps.ravines = [&](World&, std::int32_t, std::int32_t, const BiomeGenerator&) { order += 'r'; };
    steps.mineshafts = [&](World&, std::int32_t, std::int32_t, const BiomeGenerator&) { order += 'm'; };
    generate_column(w, 0, 0, g, steps);
    // The second call finds its chunks already built and still runs the five steps, so a step must
    // cope with a column it has handled before.
    generate_column(w, 0, 0, g, steps);
    EXPECT_EQ(order, "svhrmsvhrm");

    World flat;
    flat.world_type = "flat";
    order.clear();
    generate_column(flat, 0, 0, g, steps);
    EXPECT_EQ(order, "") << "flat worlds get no structures";
}

struct FlatCase {
    std::string ground;
    std::uint8_t depth;
    std::vector<std::pair<std::int32_t, std::uint16_t>> layers;  // every other cell of the column is air
};

TEST(ColumnGeneration, FlatWorlds) {
    using namespace block;
    // The top layer sits at y = 79 in each row, and the rest is stacked below it. Water depth 3
    // gives water at 77 to 79, sand at 76 and bedrock at 75. Depth 0 counts as 1 and depth 200 as
    // 8. Ground names are case-sensitive, and an unknown one such as "Sand" or "lava" falls back
    // to grass.
    const FlatCase cases[] = {
        {"grass", 3, {{78, BEDROCK}, {79, GRASS}}},
        {"none", 3, {{79, BEDROCK}}},
        {"stone", 3, {{78, BEDROCK}, {79, STONE}}},
        {"sand", 3, {{78, BEDROCK}, {79, SAND}}},
        {"dirt", 3, {{78, BEDROCK}, {79, DIRT}}},
        {"snow", 3, {{78, BEDROCK}, {79, SNOW}}},
        {"Sand", 3, {{78, BEDROCK}, {79, GRASS}}},
        {"lava", 3, {{78, BEDROCK}, {79, GRASS}}},
        {"water", 3, {{75, BEDROCK}, {76, SAND}, {77, WATER}, {78, WATER}, {79, WATER}}},
        {"water", 0, {{77, BEDROCK}, {78, SAND}, {79, WATER}}},
        {"water",
         200,
         {{70, BEDROCK}, {71, SAND}, {72, WATER}, {73, WATER}, {74, WATER}, {75, WATER}, {76, WATER}, {77, WATER},
          {78, WATER}, {79, WATER}}},
    };
    BiomeGenerator g(1);
    for (const auto& c : cases) {
        World w;
        w.world_type = "flat";
        w.ground = c.ground;
        w.water_depth = c.depth;
        generate_column(w, -3, 5, g);
        // The whole floor fits in level 4, y 64 to 79, so the other levels must stay absent rather
        // than hold empty chunks.
        for (std::int32_t cy : {0, 1, 2, 3, 5}) EXPECT_EQ(w.get_chunk({-3, cy, 5}), nullptr) << c.ground;
        for (std::int32_t y = 0; y < 96; ++y) {
            std::uint16_t want = AIR;
            for (auto [ly, id] : c.layers)
                if (ly == y) want = id;
            // Column (-3, 5) covers x -48 to -33 and z 80 to 95; the samples are two opposite
            // corners and a cell in between.
            for (auto [x, z] : {std::pair{-48, 80}, {-33, 95}, {-40, 88}})
                ASSERT_EQ(w.get_block(x, y, z), want) << c.ground << "/" << int(c.depth) << " y " << y;
        }
    }
}

TEST(ColumnGeneration, WorkshopFloorIgnoresWorldType) {
    BiomeGenerator g(1);
    for (const char* type : {"normal", "flat", "gallery"}) {
        World w;
        w.world_type = type;
        w.is_workshop = true;
        generate_column(w, 4, -4, g);
        // Bedrock at 78 and sand at 79 share level 4, hence a single chunk whatever the type says.
        EXPECT_EQ(w.chunks.size(), 1u) << type;
        EXPECT_EQ(w.get_block(70, 78, -60), block::BEDROCK);
        EXPECT_EQ(w.get_block(70, 79, -60), block::SAND);
        EXPECT_EQ(w.get_block(70, 77, -60), block::AIR);
    }
}

TEST(ColumnGeneration, ExistingFloorChunkStopsFlatGeneration) {
    BiomeGenerator g(1);
    World w;
    w.world_type = "flat";
    // Setting this block creates the level 4 chunk, where the floor would go. Since that chunk has
    // a block in it, generation leaves it whole and y = 79 stays air.
    w.set_block(5, 70, 5, block::GLASS);
    generate_column(w, 0, 0, g);
    EXPECT_EQ(w.get_block(5, 79, 5), block::AIR);
    EXPECT_EQ(w.get_block(5, 70, 5), block::GLASS);
}

TEST(ColumnGeneration, GalleryWallsFollowTheMaze) {
    BiomeGenerator g(1);
    World w;
    w.world_type = "gallery";
    // Columns -1 to 2 cover x and z from -16 to 47, exactly the range scanned below, with room
    // around the maze on each side.
    for (std::int32_t cx = -1; cx <= 2; ++cx)
        for (std::int32_t cz = -1; cz <= 2; ++cz) generate_column(w, cx, cz, g);
    const auto& grid = gallery::layout().grid;
    for (std::int32_t x = -16; x < 48; ++x) {
        for (std::int32_t z = -16; z < 48; ++z) {
            ASSERT_EQ(w.get_block(x, 78, z), block::BEDROCK);
            ASSERT_EQ(w.get_block(x, 79, z), block::STONE);
            std::int32_t gx = x + 1, gz = z + 1;
            // The maze is shifted by one cell: x = -1 reads row 0 and x = 29 reads row 30. The
            // range tests must come before the lookup, as && then skips an index outside the grid.
            bool wall = gx >= 0 && gz >= 0 && gx < 31 && gz < 31 && grid[gx * 31 + gz] == 1;
            for (std::int32_t y = 80; y <= 82; ++y)
                ASSERT_EQ(w.get_block(x, y, z), wall ? block::SANDSTONE : block::AIR) << x << "," << z;
            ASSERT_EQ(w.get_block(x, 83, z), block::AIR);
        }
    }
    EXPECT_EQ(w.get_block(-1, 80, 10), block::SANDSTONE) << "x = -1 reads the border row";
    EXPECT_EQ(w.get_block(-2, 80, 10), block::AIR);
    EXPECT_EQ(w.get_block(30, 80, 10), block::AIR);
    // Column 2 begins at x = 32, past the last wall at x = 29, so nothing needs storing at level 5
    // there.
    EXPECT_EQ(w.get_chunk({2, 5, 2}), nullptr) << "no wall chunk where the maze has none";
}

TEST(GalleryLayout, MazeSlotsAndBorder) {
    const char* rows[] = {
        "###########", "#.#...#...#", "#.#.#.#.#.#", "#.#.#.#.#.#", "#.#.#.#.###", "#...#.#...#",
        "#####.###.#", "#...#.....#", "#.#######.#", "#.........#", "###########",
    };
    auto small = gallery::build_room_map();
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c) EXPECT_EQ(small[r * 11 + c], rows[r][c] == '#' ? 1 : 0) << r << "," << c;

    const auto& l = gallery::layout();
    EXPECT_EQ(l.size, 31u);
    for (std::size_t k = 0; k < 31; ++k) {
        EXPECT_EQ(l.grid[k], 1);
        EXPECT_EQ(l.grid[30 * 31 + k], 1);
        EXPECT_EQ(l.grid[k * 31], 1);
        EXPECT_EQ(l.grid[k * 31 + 30], 1);
    }
    EXPECT_EQ(l.grid[3 * 31 + 3], 0) << "inside room (0, 0)";
    ASSERT_EQ(l.slots.size(), 26u);
    EXPECT_EQ(l.slots[0].id, 0u);
    // Slots sit 0.03 in front of their wall along the normal. The border wall at x = -1 ends at x
    // = 0, giving 0.03; the opposite one starts at x = 29, giving 28.97 for slot 25, which faces
    // the other way.
    EXPECT_FLOAT_EQ(l.slots[0].position[0], 0.03f);
    EXPECT_FLOAT_EQ(l.slots[0].position[1], 81.74f);
    EXPECT_FLOAT_EQ(l.slots[0].position[2], 2.5f);
    EXPECT_EQ(l.slots[0].normal, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(l.slots[25].id, 25u);
    EXPECT_FLOAT_EQ(l.slots[25].position[0], 28.97f);
    EXPECT_FLOAT_EQ(l.slots[25].position[2], 26.5f);
    EXPECT_EQ(l.slots[25].normal, (std::array<float, 3>{-1, 0, 0}));
}

TEST(WorldTool, PrintsTheColumnDigest) {
    std::ostringstream out, err;
    std::vector<std::string_view> args{"42", "-1", "-1"};
    EXPECT_EQ(worldgen::run_worldtool(args, out, err), 0);
    EXPECT_NE(out.str().find("column -1 -1 3f69dcb3afb7e26548ba3c68d85e66cebbb06aebeb07ffdcf1fdd23a8594b98e"),
              std::string::npos)
        << out.str();

    std::ostringstream flat_out;
    std::vector<std::string_view> flat{"1", "0", "0", "--type", "flat", "--ground", "water", "--water-depth", "0"};
    EXPECT_EQ(worldgen::run_worldtool(flat, flat_out, err), 0);
    EXPECT_NE(flat_out.str().find("chunk 0 0 0 absent"), std::string::npos);

    // Bad arguments must give exit code 2, a message on the error stream and no normal output. The
    // values probe the limits: the seed is unsigned, numbers are decimal, column 134217728 times
    // 16 is 2^31 and no longer fits an int32, and a depth of 300 exceeds eight bits.
    for (std::vector<std::string_view> bad : {std::vector<std::string_view>{"42", "0"},
                                              {"-1", "0", "0"},
                                              {"42", "0", "0x10"},
                                              {"42", "134217728", "0"},
                                              {"42", "0", "0", "--type"},
                                              {"42", "0", "0", "--water-depth", "300"},
                                              {"42", "0", "0", "--bogus"}}) {
        std::ostringstream o, e;
        EXPECT_EQ(worldgen::run_worldtool(bad, o, e), 2);
        EXPECT_FALSE(e.str().empty());
        EXPECT_TRUE(o.str().empty());
    }
}

}  // namespace
}  // namespace morvatel
