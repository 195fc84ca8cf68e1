/*
 * Checks the section mesher on tiny worlds: place a few blocks, set light if it matters, mesh one
 * section and inspect the quads by count, position, light and texture layer. Solid, water and
 * see-through blocks land in separate meshes in which four vertices in a row form one quad, and
 * the helpers rely on that. A light byte holds sky light in its high four bits and block light in
 * its low four, and vertices carry each divided by 15. The broadest check breaks merged quads back
 * into single cell faces and compares them with a plain walk over random blocks.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "render/mesh.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::mesh {
namespace {

// One registry, built on first use, serves both the mesher and the plain comparison code, so they
// agree on which blocks are see-through.
const BlockRegistry& reg() {
    static BlockRegistry r;
    return r;
}

// Sets every light byte of the loaded chunks.
void light_all(World& w, std::uint8_t byte) {
    // Chunks that are not loaded are left alone, so call this after the blocks are placed.
    for (auto& [k, c] : w.chunks) c.light.fill(byte);
}

// Looks at the first vertex of each group of four, since a quad's corners share a normal. It
// counts quads after merging, so a wide floor may count as one. Exact comparison works because the
// normals are whole numbers.
int count_faces(const ChunkMesh& m, std::array<float, 3> normal) {
    int n = 0;
    for (std::size_t i = 0; i < m.vertices.size(); i += 4)
        if (m.vertices[i].normal == normal) ++n;
    return n;
}

// A section that was never created must give an empty result and not fail.
TEST(Mesh, UnloadedSectionIsEmpty) {
    World w;
    EXPECT_TRUE(build_chunk_meshes({0, 0, 0}, w, reg()).all_empty());
}

TEST(Mesh, SingleStoneInAirIsSixQuads) {
    World w;
    w.set_block(3, 4, 5, block::STONE);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    // Six faces with four corners and six indices each: 24 and 36.
    EXPECT_EQ(m.opaque_mesh.vertices.size(), 24u);
    EXPECT_EQ(m.opaque_mesh.indices.size(), 36u);
    EXPECT_TRUE(m.transparent_mesh.empty());
    EXPECT_TRUE(m.water_mesh.empty());
}

TEST(Mesh, UniformFloorMergesToOneTopQuad) {
    World w;
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z) w.set_block(x, 0, z, block::STONE);
    // Even light is needed here: faces merge only when their light is equal, as the next test
    // shows.
    light_all(w, 0xF0);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    // All 256 cell tops must have merged into a single quad.
    ASSERT_EQ(count_faces(m.opaque_mesh, {0, 1, 0}), 1);
    for (const auto& v : m.opaque_mesh.vertices)
        if (v.normal == std::array<float, 3>{0, 1, 0}) {
            EXPECT_FLOAT_EQ(v.position[1], 1.0f);
            // Texture coordinates count blocks, so they run to 16 over the merged quad and the
            // texture repeats once per block instead of stretching.
            EXPECT_TRUE(v.uv[0] == 0 || v.uv[0] == 16);
            EXPECT_TRUE(v.uv[1] == 0 || v.uv[1] == 16);
        }
}

TEST(Mesh, DifferentLightSplitsQuads) {
    World w;
    w.set_block(0, 0, 0, block::STONE);
    w.set_block(1, 0, 0, block::STONE);
    // The light is set in the air cells at y = 1, not in the stone, because a top face takes its
    // light from the cell it looks into.
    w.set_block_light_at(0, 1, 0, 3);
    w.set_block_light_at(1, 1, 0, 9);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    EXPECT_EQ(count_faces(m.opaque_mesh, {0, 1, 0}), 2);
    // Light travels with the air in front of the face.
    std::set<float> lights;
    for (const auto& v : m.opaque_mesh.vertices)
        if (v.normal[1] == 1) lights.insert(v.light);
    EXPECT_EQ(lights, (std::set<float>{3 / 15.0f, 9 / 15.0f}));
}

// Only a solid, opaque neighbour hides a face. Each case puts one block at x = 6 beside stone at x
// = 5 and counts the stone's faces toward it.
TEST(Mesh, StoneFaceTowardNeighbour) {
    struct Case {
        const char* name;
        std::uint16_t neighbour;
        int faces;
    } cases[] = {
        {"air", 0, 1},           {"torch", block::TORCH, 1}, {"tall grass", block::TALL_GRASS, 1},
        {"glass", block::GLASS, 1}, {"leaves", block::OAK_LEAVES, 1}, {"water", block::WATER, 1},
        {"slab", 283, 1},        {"door", 289, 1},           {"stone", block::STONE, 0},
    };
    for (const auto& c : cases) {
        World w;
        w.set_block(5, 5, 5, block::STONE);
        w.set_block(6, 5, 5, c.neighbour);
        auto m = build_chunk_meshes({0, 0, 0}, w, reg());
        int n = 0;
        for (std::size_t i = 0; i < m.opaque_mesh.vertices.size(); i += 4)
            if (m.opaque_mesh.vertices[i].normal[0] == 1 && m.opaque_mesh.vertices[i].position[0] == 6.0f) ++n;
        EXPECT_EQ(n, c.faces) << c.name;
    }
}

TEST(Mesh, SectionBorders) {
    World w;
    // x = 15 is the last cell of section 0, so its +X neighbour belongs to section 1, which does
    // not exist yet.
    w.set_block(15, 5, 5, block::STONE);
    // Unloaded neighbour: the face shows, lit by open sky.
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    ASSERT_EQ(count_faces(m.opaque_mesh, {1, 0, 0}), 1);
    for (const auto& v : m.opaque_mesh.vertices)
        if (v.normal[0] == 1) {
            EXPECT_FLOAT_EQ(v.sky_light, 1.0f);
        }
    // Loaded neighbour holding stone: hidden.
    w.set_block(16, 5, 5, block::STONE);
    // Only section 0 is meshed again, so the new block adds no geometry of its own and can only
    // hide the face.
    m = build_chunk_meshes({0, 0, 0}, w, reg());
    EXPECT_EQ(count_faces(m.opaque_mesh, {1, 0, 0}), 0);
}

TEST(Mesh, HiddenPositions) {
    World w;
    w.set_block(5, 5, 5, block::STONE);
    w.set_block(6, 5, 5, block::STONE);
    // A hidden position counts as air for the mesher: its block is not drawn, and faces next to it
    // open up. The set is passed by pointer, so it must outlive the call.
    std::unordered_set<BlockPos, BlockPosHash> hidden = {{6, 5, 5}};
    MeshExtras ex;
    ex.hidden = &hidden;
    auto m = build_chunk_meshes({0, 0, 0}, w, reg(), ex);
    // Only the visible block, now with its face toward the hidden one.
    EXPECT_EQ(m.opaque_mesh.vertices.size(), 24u);
    EXPECT_EQ(count_faces(m.opaque_mesh, {1, 0, 0}), 1);
}

TEST(Mesh, SeeThroughFaces) {
    World w;
    // The face between the two glass blocks must vanish, and the stone at z = 6 covers the +Z side
    // of the first one only.
    w.set_block(5, 5, 5, block::GLASS);
    w.set_block(6, 5, 5, block::GLASS);
    w.set_block(5, 5, 6, block::STONE);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    // Two glass blocks merge along x: top, bottom, -Z, the two ends and one +Z.
    EXPECT_EQ(m.transparent_mesh.vertices.size() / 4, 6u);
    EXPECT_EQ(count_faces(m.transparent_mesh, {0, 0, 1}), 1);  // only the second glass block's +Z
    EXPECT_EQ(count_faces(m.transparent_mesh, {1, 0, 0}), 1);
    // Stone still shows its face toward the glass.
    EXPECT_EQ(count_faces(m.opaque_mesh, {0, 0, -1}), 1);
}

TEST(Mesh, WaterSurfaces) {
    World w;
    // Meta 0 is full water, whose surface stands at 8/9 of the cell, a little below the block
    // above.
    w.set_block(2, 3, 2, block::WATER);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    ASSERT_EQ(count_faces(m.water_mesh, {0, 1, 0}), 1);
    for (const auto& v : m.water_mesh.vertices)
        if (v.normal[1] == 1) {
            EXPECT_NEAR(v.position[1], 3 + 8 / 9.0f, 1e-5);
        }

    // Water under water: no top face for the lower cell, full-height sides.
    w.set_block(2, 4, 2, block::WATER);
    m = build_chunk_meshes({0, 0, 0}, w, reg());
    EXPECT_EQ(count_faces(m.water_mesh, {0, 1, 0}), 1);
    float max_side_top_lower = 0;
    for (const auto& v : m.water_mesh.vertices)
        if (v.normal[0] == 1 && v.position[1] < 4.5f) max_side_top_lower = std::max(max_side_top_lower, v.position[1]);
    EXPECT_FLOAT_EQ(max_side_top_lower, 4.0f);
}

TEST(Mesh, WaterStepBetweenLevels) {
    World w;
    w.set_block(2, 3, 2, block::WATER);
    w.set_block(3, 3, 2, block::WATER);
    // The water level sits in the top three bits of the meta byte, and the surface height is (8 -
    // level) / 9. Level 2 gives 6/9 and level 5 gives 3/9.
    w.set_meta({2, 3, 2}, 2 << 5);
    w.set_meta({3, 3, 2}, 5 << 5);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    std::vector<const Vertex*> step;
    // Only the higher cell draws on the shared plane x = 3, and just the strip that stands above
    // its neighbour, from 3/9 to 6/9.
    for (const auto& v : m.water_mesh.vertices)
        if (v.normal[0] == 1 && v.position[0] == 3.0f) step.push_back(&v);
    ASSERT_EQ(step.size(), 4u);
    float lo = 99, hi = -99;
    for (auto* v : step) lo = std::min(lo, v->position[1]), hi = std::max(hi, v->position[1]);
    EXPECT_NEAR(lo, 3 + 3 / 9.0f, 1e-5);
    EXPECT_NEAR(hi, 3 + 6 / 9.0f, 1e-5);
    // The lower cell shows nothing toward the higher one.
    for (const auto& v : m.water_mesh.vertices) EXPECT_FALSE(v.normal[0] == -1 && v.position[0] == 3.0f);
}

// Water draws no side against a block, even against glass that one can see through.
TEST(Mesh, WaterNeverFacesBlocks) {
    World w;
    w.set_block(2, 3, 2, block::WATER);
    w.set_block(3, 3, 2, block::GLASS);
    w.set_block(1, 3, 2, block::STONE);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    EXPECT_EQ(count_faces(m.water_mesh, {1, 0, 0}), 0);
    EXPECT_EQ(count_faces(m.water_mesh, {-1, 0, 0}), 0);
}

// Faces and their light, one entry per cell face, from a plain per-face mesher.
using FaceSet = std::set<std::tuple<int, int, int, int, float, float, std::uint32_t>>;

// Lists each visible opaque cell face without merging. It is kept simple on purpose: it is the
// reference for the greedy mesher, so a change in face rules, light or layers there must be
// matched here.
FaceSet naive_opaque(const World& w, ChunkKey k) {
    FaceSet out;
    const auto& r = reg();
    for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z)
            for (int x = 0; x < 16; ++x) {
                int wx = k.x * 16 + x, wy = k.y * 16 + y, wz = k.z * 16 + z;
                // World coordinates let the neighbour lookup below step over the section's border
                // without special handling.
                auto b = w.get_block(wx, wy, wz);
                if (b == 0 || r.is_transparent(b)) continue;
                for (int f = 0; f < 6; ++f) {
                    auto o = FACE_OFFSETS[f];
                    auto n = w.get_block(wx + o[0], wy + o[1], wz + o[2]);
                    // The face shows only toward air or a see-through block.
                    if (n != 0 && !r.is_transparent(n)) continue;
                    // Face 0 is the top, 1 the bottom, and the remaining four share the side
                    // texture.
                    std::uint32_t layer = f == 0 ? r.tex_top(b) : f == 1 ? r.tex_bottom(b) : r.tex_side(b);
                    // Light is read from the cell in front of the face, as in the mesher.
                    out.insert({f, wx, wy, wz, w.block_light_at(wx + o[0], wy + o[1], wz + o[2]) / 15.0f,
                                w.sky_light_at(wx + o[0], wy + o[1], wz + o[2]) / 15.0f, layer});
                }
            }
    return out;
}

// Undoes the merging: each quad is split into the unit faces it covers, in the same form
// naive_opaque produces, so the two sets can be compared directly.
FaceSet expand_quads(const ChunkMesh& m) {
    FaceSet out;
    for (std::size_t q = 0; q < m.vertices.size(); q += 4) {
        const auto& v0 = m.vertices[q];
        auto f = face_from_normal({int(v0.normal[0]), int(v0.normal[1]), int(v0.normal[2])});
        EXPECT_TRUE(f.has_value());
        // The smallest box around the four corners gives the quad's extent; it is flat along the
        // normal.
        std::array<float, 3> lo = v0.position, hi = v0.position;
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], m.vertices[q + k].position[a]);
                hi[a] = std::max(hi[a], m.vertices[q + k].position[a]);
                // A merged quad must be lit evenly, or splitting it with the light of its first
                // corner would hide a wrong merge.
                EXPECT_EQ(m.vertices[q + k].light, v0.light);
                EXPECT_EQ(m.vertices[q + k].sky_light, v0.sky_light);
            }
        int fi = int(*f);
        // Faces 0 and 1 lie across y, 2 and 3 across z, 4 and 5 across x.
        int axis = fi <= 1 ? 1 : fi <= 3 ? 2 : 0;
        bool positive = fi == 0 || fi == 3 || fi == 4;
        std::array<int, 3> a0, a1;
        for (int a = 0; a < 3; ++a) {
            if (a == axis) {
                // A face on the positive side lies on the far plane of its cell, so one is taken
                // off: the top of cell y = 4 is at 5. A negative face already lies at its cell's
                // own coordinate.
                a0[a] = int(std::lround(lo[a])) - (positive ? 1 : 0);
                a1[a] = a0[a] + 1;
            } else {
                // Along the quad the corners bound the cells: 2 to 5 covers cells 2, 3 and 4.
                a0[a] = int(std::lround(lo[a]));
                a1[a] = int(std::lround(hi[a]));
            }
        }
        for (int x = a0[0]; x < a1[0]; ++x)
            for (int y = a0[1]; y < a1[1]; ++y)
                for (int z = a0[2]; z < a1[2]; ++z) {
                    // The insert fails if the face is already there, which means two quads cover
                    // the same spot.
                    bool fresh = out.insert({fi, x, y, z, v0.light, v0.sky_light, v0.tex_layer}).second;
                    EXPECT_TRUE(fresh) << "overlapping quads";
                }
    }
    return out;
}

TEST(Mesh, GreedyMatchesNaiveOnRandomChunks) {
    // The first three entries are air and are not picked by the index below, which starts at 3;
    // empty cells come from the density instead.
    const std::uint16_t palette[] = {0, 0, 0, block::STONE, block::DIRT, block::GRASS, block::GLASS, block::OAK_LEAVES,
                                     block::SAND};
    for (int seed = 0; seed < 200; ++seed) {
        // Seeding with the loop number makes each world repeatable, so a failure can be rerun from
        // the seed in its message.
        std::mt19937 rng(seed);
        World w;
        // The section and its six neighbours, so borders are exercised too.
        for (auto k : {ChunkKey{0, 1, 0}, ChunkKey{1, 1, 0}, ChunkKey{-1, 1, 0}, ChunkKey{0, 2, 0}, ChunkKey{0, 0, 0},
                       ChunkKey{0, 1, 1}, ChunkKey{0, 1, -1}}) {
            // The middle section is always made. Each neighbour is left out one time in four, so
            // borders toward missing chunks are covered too.
            if (k != ChunkKey{0, 1, 0} && rng() % 4 == 0) continue;  // sometimes unloaded
            auto& c = w.chunk_or_create(k);
            // Runs from 0 to 8 in steps of one ninth: 0 leaves the chunk empty and 8 fills about
            // eight cells in nine.
            int density = int(rng() % 9);
            for (std::size_t i = 0; i < CHUNK_CELLS; ++i) {
                c.blocks[i] = (int(rng() % 9) < density) ? palette[3 + rng() % 6] : 0;
                // Few light levels so neighbours often merge.
                c.light[i] = static_cast<std::uint8_t>(((rng() % 2) * 15) << 4 | (rng() % 3 == 0 ? 7 : 0));
            }
        }
        auto m = build_chunk_meshes({0, 1, 0}, w, reg());
        ASSERT_EQ(expand_quads(m.opaque_mesh), naive_opaque(w, {0, 1, 0})) << "seed " << seed;
    }
}

TEST(Mesh, PlantsAndTorches) {
    World w;
    w.set_block(1, 2, 3, block::CORNFLOWER);
    w.set_block(4, 2, 3, block::TALL_GRASS);
    w.set_block(8, 2, 8, block::TORCH);
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    // Plants become instances and not quads in a mesh. The checks below expect the flower at x = 1
    // to come before the grass at x = 4.
    ASSERT_EQ(m.plant_instances.size(), 2u);
    const auto& f = m.plant_instances[0];
    // Plants stand in the middle of their cell: a width of 0.4 leaves (1 - 0.4) / 2 = 0.3 on each
    // side, and the grass with 0.7 leaves 0.15.
    EXPECT_FLOAT_EQ(f.inst_pos[0], 1.3f);
    EXPECT_FLOAT_EQ(f.inst_pos[2], 3.3f);
    EXPECT_EQ(f.inst_size, (std::array<float, 3>{0.4f, 0.65f, 0.4f}));
    EXPECT_FLOAT_EQ(m.plant_instances[1].inst_pos[0], 4.15f);
    EXPECT_EQ(m.plant_instances[1].inst_size, (std::array<float, 3>{0.7f, 0.85f, 0.7f}));
    // The torch is a small box, lit by itself even in the dark.
    EXPECT_EQ(m.opaque_mesh.vertices.size(), 24u);
    EXPECT_EQ(m.opaque_mesh.indices.size(), 36u);
    for (const auto& v : m.opaque_mesh.vertices) EXPECT_GE(v.light, 14 / 15.0f);
}

TEST(Mesh, MicroModelReplacesAllOtherGeometry) {
    World w;
    w.set_block(1, 1, 1, block::STONE);
    w.set_block(2, 1, 1, block::CORNFLOWER);
    // A block id in this set is drawn only as a model instance, so the stone's cube and the
    // flower's plant instance must both disappear.
    std::unordered_set<std::uint16_t> micro = {block::STONE, block::CORNFLOWER};
    MeshExtras ex;
    ex.micro_ids = &micro;
    auto m = build_chunk_meshes({0, 0, 0}, w, reg(), ex);
    EXPECT_TRUE(m.opaque_mesh.empty());
    EXPECT_TRUE(m.plant_instances.empty());
    ASSERT_EQ(m.micro_instances.size(), 2u);
    // Each instance also comes with a billboard.
    EXPECT_EQ(m.micro_billboards.size(), 2u);
    EXPECT_EQ(m.micro_instances[0].first, block::STONE);
    EXPECT_EQ(m.micro_instances[0].second.inst_size, (std::array<float, 3>{1, 1, 1}));

    // Grouping gathers instances by id even when they are not next to each other in the list.
    auto groups = group_micro_instances({{7, {}}, {9, {}}, {7, {}}});
    ASSERT_EQ(groups.size(), 2u);
    // The groups may come in either order, so the expected size is chosen by id.
    for (const auto& [id, list] : groups) EXPECT_EQ(list.size(), id == 7 ? 2u : 1u);
    EXPECT_TRUE(group_micro_instances({}).empty());
}

// Calls the track code directly for one cell while its neighbours vary, checking the number of
// quads and how high the rails reach.
TEST(Mesh, Tracks) {
    struct Case {
        const char* name;
        std::vector<BlockPos> neighbours;
        // Quads, each with 12 indices instead of 6 because both sides are drawn. A curve has 1 + 2
        // * 8 = 17 quads, so 68 vertices and 204 indices.
        std::size_t quads;
    } cases[] = {
        {"lone", {}, 3},                                       // base + two rails
        {"curve", {{4, 5, 5}, {5, 5, 6}}, 1 + 2 * 8},          // base + two arcs of 8
        {"straight pair", {{4, 5, 5}, {6, 5, 5}}, 1 + 4},      // base + half-strips per side
        {"ramp", {{6, 6, 5}}, 3},                              // base + rails, tilted
        {"two ups stay flat", {{6, 6, 5}, {4, 6, 5}}, 3},
    };
    for (const auto& c : cases) {
        World w;
        w.set_block(5, 5, 5, block::TRACK);
        for (auto p : c.neighbours) w.set_block(p.x, p.y, p.z, block::TRACK);
        ChunkMesh m;
        emit_track_geometry(w, {5, 5, 5}, block::TRACK, 0xF0, m);
        EXPECT_EQ(m.vertices.size(), c.quads * 4) << c.name;
        EXPECT_EQ(m.indices.size(), c.quads * 12) << c.name;
        float top = 0;
        for (const auto& v : m.vertices) top = std::max(top, v.position[1]);
        // Rails lie 0.07 above the floor of the cell. A ramp climbs one block, to 6.07, but only
        // when a single neighbour is higher; with two the track stays flat.
        EXPECT_NEAR(top, std::string(c.name) == "ramp" ? 6.07f : 5.07f, 1e-4) << c.name;
    }
    // A cable joins a lit cable, never ramps and has no base.
    World w;
    w.set_block(5, 5, 5, block::CABLE);
    w.set_block(6, 5, 5, block::CABLE_LIT);
    // This cable is one block higher and must be ignored: a track would climb to it, while a cable
    // joins only at its own level.
    w.set_block(4, 6, 5, block::CABLE);
    ChunkMesh m;
    emit_track_geometry(w, {5, 5, 5}, block::CABLE, 0x30, m);
    // One quad means a single strip toward the lit cable and no base under it.
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.vertices[0].tex_layer, 446u);
    for (const auto& v : m.vertices) EXPECT_NEAR(v.position[1], 5.07f, 1e-5);
}

// Tracks and cables take block and sky light in their own channels, as the
// terrain does, so open sky leaves them dark at night.
TEST(Mesh, TrackAndCableLightChannels) {
    // Block, light byte, expected block light, expected sky light. In 0xA5 the high half is 10 and
    // the low half 5, so sky is 10/15 and block light 5/15.
    const std::tuple<std::uint16_t, std::uint8_t, float, float> cases[] = {
        {block::TRACK, 0xF0, 0.0f, 1.0f},          // open sky, no torch
        {block::TRACK, 0x07, 7 / 15.0f, 0.0f},     // a torch in a cave
        {block::CABLE, 0x30, 0.0f, 3 / 15.0f},
        {block::CABLE_LIT, 0xA5, 5 / 15.0f, 10 / 15.0f},
    };
    for (auto [b, byte, light, sky] : cases) {
        World w;
        w.set_block(5, 5, 5, b);
        ChunkMesh m;
        emit_track_geometry(w, {5, 5, 5}, b, byte, m);
        ASSERT_FALSE(m.vertices.empty());
        for (const auto& v : m.vertices) {
            EXPECT_FLOAT_EQ(v.light, light) << b << " " << int(byte);
            EXPECT_FLOAT_EQ(v.sky_light, sky) << b << " " << int(byte);
        }
    }
    // The same holds for a track meshed with its section.
    World w;
    w.set_block(5, 5, 5, block::TRACK);
    light_all(w, 0xF0);
    // The temporary mesh lives until the loop ends, because binding to one of its members keeps
    // the whole object alive.
    for (const auto& v : build_chunk_meshes({0, 0, 0}, w, reg()).opaque_mesh.vertices) {
        EXPECT_FLOAT_EQ(v.light, 0.0f);
        EXPECT_FLOAT_EQ(v.sky_light, 1.0f);
    }
}

TEST(Mesh, Decals) {
    World w;
    w.set_block(1, 1, 1, block::STONE);
    w.set_block(3, 1, 1, block::TORCH);
    std::unordered_map<BlockPos, std::array<std::optional<FaceAttachmentLook>, 6>, BlockPosHash> att;
    // The array index is the face: 0 is the top and 4 is +X.
    att[{1, 1, 1}][0] = FaceAttachmentLook{FaceAttachmentLook::Kind::Blueprint, 0, true};
    att[{1, 1, 1}][4] = FaceAttachmentLook{FaceAttachmentLook::Kind::Overlay, block::GRASS, false};
    att[{2, 1, 1}][0] = FaceAttachmentLook{};  // air
    att[{3, 1, 1}][0] = FaceAttachmentLook{};  // not solid
    MeshExtras ex;
    ex.attachments = &att;
    auto m = build_chunk_meshes({0, 0, 0}, w, reg(), ex);
    // Two decals of two triangles each. The entries on air and on the torch give nothing, since a
    // decal needs a solid block behind it.
    ASSERT_EQ(m.decal_vertices.size(), 12u);
    std::set<std::uint32_t> layers;
    for (const auto& v : m.decal_vertices) layers.insert(v.tex_layer);
    // The overlay on a side face uses the block's side texture, not its top.
    EXPECT_EQ(layers, (std::set<std::uint32_t>{291, reg().tex_side(block::GRASS)}));
}

TEST(Mesh, CellLightAndFaces) {
    World w;
    w.set_block(0, 0, 0, 299);  // lava
    // Sky light is 9 / 15 = 0.6. The stored block light is only 3, but lava lights itself fully,
    // so 1.0 is expected.
    auto [l, s] = split_cell_light(w, reg(), 299, (9 << 4) | 3, {0, 0, 0});
    EXPECT_FLOAT_EQ(l, 1.0f);
    EXPECT_FLOAT_EQ(s, 0.6f);
    // A solid cell takes its brightest neighbour; unloaded ones report open sky.
    auto [l2, s2] = split_cell_light(w, reg(), block::STONE, 0, {0, 0, 0});
    EXPECT_FLOAT_EQ(l2, 0.0f);
    EXPECT_FLOAT_EQ(s2, 1.0f);

    // A normal must point along exactly one axis; a zero or diagonal one has no face.
    EXPECT_FALSE(face_from_normal({0, 0, 0}));
    EXPECT_FALSE(face_from_normal({1, 1, 0}));
    EXPECT_EQ(face_from_normal({-1, 0, 0}), Face::NegX);
    // Two crossed quads for a plant, 8 corners and 12 indices; a particle needs just one.
    EXPECT_EQ(plant_unit_cross().first.size(), 8u);
    EXPECT_EQ(plant_unit_cross().second.size(), 12u);
    EXPECT_EQ(particle_unit_quad().first.size(), 4u);
    EXPECT_EQ(particle_unit_quad().second.size(), 6u);
}

}  // namespace
}  // namespace morvatel::mesh

namespace morvatel::mesh {
namespace {

// Blocks that do not fill their cell are drawn as boxes in the opaque mesh, not the transparent
// one.
TEST(Mesh, ShapedBlocksComeAsBoxes) {
    World w;
    w.set_block(1, 1, 1, 283);  // slab
    w.set_block(3, 1, 1, 314);  // snow layer
    auto m = build_chunk_meshes({0, 0, 0}, w, reg());
    EXPECT_TRUE(m.transparent_mesh.empty());
    EXPECT_EQ(m.opaque_mesh.vertices.size(), 2u * 24);  // one box each
    float snow_top = 0;
    for (const auto& v : m.opaque_mesh.vertices)
        if (v.position[0] >= 3) snow_top = std::max(snow_top, v.position[1]);
    EXPECT_FLOAT_EQ(snow_top, 1.125f);  // meta 0: one eighth of a block

    // An item frame holding stone draws the stone inside its cell; other items
    // draw only the frame.
    World f;
    f.set_block(5, 5, 5, 292);
    f.set_meta({5, 5, 5}, 3);
    // Measured without a held item first. The stone's 24 vertices must come after these, since the
    // loop below treats whatever follows as the stone.
    auto frame_only = build_chunk_meshes({0, 0, 0}, f, reg()).opaque_mesh.vertices.size();
    std::unordered_map<BlockPos, std::uint16_t, BlockPosHash> held = {{{5, 5, 5}, block::STONE}};
    MeshExtras ex;
    ex.frame_blocks = &held;
    auto with_stone = build_chunk_meshes({0, 0, 0}, f, reg(), ex).opaque_mesh;
    ASSERT_EQ(with_stone.vertices.size(), frame_only + 24);
    std::array<float, 3> lo = {99, 99, 99}, hi = {-99, -99, -99};
    for (std::size_t i = frame_only; i < with_stone.vertices.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], with_stone.vertices[i].position[a]);
            hi[a] = std::max(hi[a], with_stone.vertices[i].position[a]);
        }
    // The held stone is half a block wide and high, centred in the cell, and runs from 1/16 to
    // 4/16 in z, so it stands just off the wall side.
    EXPECT_EQ(lo, (std::array<float, 3>{5.25f, 5.25f, 5.0625f}));
    EXPECT_EQ(hi, (std::array<float, 3>{5.75f, 5.75f, 5.25f}));
}

}  // namespace
}  // namespace morvatel::mesh
