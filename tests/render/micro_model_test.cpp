/*
 * Checks how small voxel models are baked into quad meshes: the number of quads left after culling
 * and merging, their winding, positions, texture repeats and layers. Tests build models by hand
 * with model_of or take the flowers from micro_model_assets, and bake them against one shared
 * block registry. Several pass the result to expect_well_formed for the layout rules, then check
 * the counts or values of their own case. The last test reads baked meshes back out of
 * MicroModelRegistry by block id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "render/micro_model.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace micro_test {

// Built on the first call and then shared by the tests here; the const reference keeps one test
// from changing what another sees.
const BlockRegistry& reg() {
    static BlockRegistry r;
    return r;
}

// Keeps the voxels in the order given, which matters because a later entry for the same cell wins.
// The resolution is not checked, so a test can pass a bad one such as 12.
MicroModelData model_of(std::uint8_t resolution, std::vector<MicroVoxel> voxels) {
    MicroModelData m;
    m.resolution = resolution;
    m.voxels = std::move(voxels);
    return m;
}

std::array<float, 3> sub(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Every quad is wound counter-clockwise seen from outside (its own normal)
// and indexed (v, v+1, v+2, v, v+2, v+3).
void expect_well_formed(const BakedMicroMesh& m) {
    // These two are ASSERTs because the loop reads four vertices and six indices per quad and
    // would run past the end if the sizes disagreed. A failure returns from this helper only; the
    // calling test goes on.
    ASSERT_EQ(m.vertices.size() % 4, 0u);
    ASSERT_EQ(m.indices.size(), m.vertices.size() / 4 * 6);
    for (std::size_t q = 0; q < m.vertices.size() / 4; ++q) {
        const auto v = static_cast<std::uint32_t>(q * 4);
        const std::array<std::uint32_t, 6> want = {v, v + 1, v + 2, v, v + 2, v + 3};
        EXPECT_TRUE(std::equal(want.begin(), want.end(), m.indices.begin() + static_cast<long>(q * 6)));
        const auto& a = m.vertices[v];
        // Corners (0,0,0), (1,0,0), (1,1,0) give the cross product (0,0,1), so a quad with normal
        // +z passes and one with -z fails. Only the sign of the dot product counts, not its size.
        auto n = cross(sub(m.vertices[v + 1].position, a.position), sub(m.vertices[v + 2].position, a.position));
        const float along = n[0] * a.normal[0] + n[1] * a.normal[1] + n[2] * a.normal[2];
        EXPECT_GT(along, 0.0f) << "quad " << q << " faces inwards";
        EXPECT_EQ(a.light, 1.0f);
        EXPECT_EQ(a.sky_light, 0.0f);
    }
}

// The quad number is turned into a vertex range, four per quad, so it must be below
// vertices.size() / 4.
float max_u(const BakedMicroMesh& m, std::size_t quad) {
    float u = 0;
    for (std::size_t i = quad * 4; i < quad * 4 + 4; ++i) u = std::max(u, m.vertices[i].uv[0]);
    return u;
}

TEST(MicroModel, QuadCountsAfterCullingAndMerging) {
    struct Case {
        const char* name;
        std::vector<MicroVoxel> voxels;
        std::size_t quads;
    };
    // Two touching cubes have 12 faces. Their two shared faces are hidden, which leaves 10, and
    // with equal blocks the four pairs of coplanar side faces also merge, which leaves 6. On a 16
    // grid the valid coordinates are 0 to 15, so x = 16 adds nothing.
    const std::vector<Case> cases = {
        {"one voxel", {{3, 4, 5, block::STONE}}, 6},
        {"touching, different blocks", {{3, 4, 5, block::STONE}, {4, 4, 5, block::DIRT}}, 10},
        {"touching, same block", {{3, 4, 5, block::STONE}, {4, 4, 5, block::STONE}}, 6},
        {"later air erases", {{3, 4, 5, block::STONE}, {4, 4, 5, block::STONE}, {4, 4, 5, block::AIR}}, 6},
        {"outside the grid skipped", {{3, 4, 5, block::STONE}, {16, 0, 0, block::STONE}}, 6},
    };
    for (const auto& c : cases) {
        auto m = bake_micro_model(model_of(16, c.voxels), reg());
        EXPECT_EQ(m.vertices.size(), c.quads * 4) << c.name;
        expect_well_formed(m);
    }
}

// All 512 voxels must merge into one full quad per side, 6 * 4 = 24 vertices, with corners exactly
// on the block's bounds.
TEST(MicroModel, SolidCubeBakesToSixQuads) {
    MicroModelData m = model_of(8, {});
    for (std::uint8_t y = 0; y < 8; ++y)
        for (std::uint8_t z = 0; z < 8; ++z)
            for (std::uint8_t x = 0; x < 8; ++x) m.voxels.push_back({x, y, z, block::STONE});
    auto baked = bake_micro_model(m, reg());
    ASSERT_EQ(baked.vertices.size(), 24u);
    expect_well_formed(baked);
    for (const auto& v : baked.vertices)
        for (float c : v.position) EXPECT_TRUE(c == 0.0f || c == 1.0f);
}

TEST(MicroModel, BadResolutionOrNoVoxelsBakeEmpty) {
    EXPECT_TRUE(bake_micro_model(model_of(12, {{0, 0, 0, block::STONE}}), reg()).vertices.empty());
    EXPECT_TRUE(bake_micro_model(model_of(16, {}), reg()).indices.empty());
}

TEST(MicroModel, OneVoxelIsASubVoxelCube) {
    auto m = bake_micro_model(model_of(8, {{2, 3, 4, block::STONE}}), reg());
    ASSERT_EQ(m.vertices.size(), 24u);
    for (const auto& v : m.vertices) {
        // Voxel x = 2 on an 8 grid spans 2/8 to 3/8. Eighths are exact in a float, so == is fine
        // here.
        EXPECT_TRUE(v.position[0] == 2 / 8.0f || v.position[0] == 3 / 8.0f);
        EXPECT_TRUE(v.position[1] == 3 / 8.0f || v.position[1] == 4 / 8.0f);
        EXPECT_TRUE(v.position[2] == 4 / 8.0f || v.position[2] == 5 / 8.0f);
    }
}

TEST(MicroModel, MergedRunRepeatsTheTexture) {
    auto m = bake_micro_model(model_of(16, {{3, 4, 5, block::STONE}, {4, 4, 5, block::STONE}}), reg());
    ASSERT_EQ(m.vertices.size(), 24u);
    int long_faces = 0;
    for (std::size_t q = 0; q < 6; ++q) {
        // The run is two voxels long in x. The four faces whose normal has no x part stretch along
        // it and must reach u = 2, one repeat per voxel, while the two end caps stay at 1.
        const bool along_x = m.vertices[q * 4].normal[0] == 0.0f;
        EXPECT_EQ(max_u(m, q), along_x ? 2.0f : 1.0f) << "quad " << q;
        long_faces += along_x;
    }
    EXPECT_EQ(long_faces, 4);
}

TEST(MicroModel, TextureLayers) {
    // Paint colours on every face; the unlisted print block keeps its own rows.
    auto paint = bake_micro_model(model_of(8, {{0, 0, 0, block::WALLPAPER_WHITE}}), reg());
    for (const auto& v : paint.vertices) EXPECT_EQ(v.tex_layer, 405u);
    auto cyan = bake_micro_model(model_of(8, {{0, 0, 0, block::WALLPAPER_CYAN}}), reg());
    for (const auto& v : cyan.vertices) EXPECT_EQ(v.tex_layer, 419u);

    auto print = bake_micro_model(model_of(8, {{0, 0, 0, block::LATENT_PRINT}}), reg());
    for (const auto& v : print.vertices) {
        const auto want = v.normal[1] > 0   ? reg().tex_top(block::LATENT_PRINT)
                          : v.normal[1] < 0 ? reg().tex_bottom(block::LATENT_PRINT)
                                            : reg().tex_side(block::LATENT_PRINT);
        EXPECT_EQ(v.tex_layer, want);
    }
    // An id this high must fall back to the side texture of block 0 instead of failing.
    auto beyond = bake_micro_model(model_of(8, {{0, 0, 0, 60000}}), reg());
    for (const auto& v : beyond.vertices) EXPECT_EQ(v.tex_layer, reg().tex_side(0));
}

TEST(MicroModel, FlowerShape) {
    auto f = micro_model_assets::flower_model(block::WALLPAPER_BLUE, block::WALLPAPER_PURPLE);
    EXPECT_EQ(f.resolution, 16);
    EXPECT_EQ(f.author_npub, "rivoder");
    // A negative y counts the block at every height. It counts list entries, so a cell listed
    // twice counts twice.
    auto count = [&](std::uint16_t id, int y) {
        return std::count_if(f.voxels.begin(), f.voxels.end(),
                             [&](const MicroVoxel& v) { return v.block_id == id && (y < 0 || v.my == y); });
    };
    EXPECT_EQ(count(block::WALLPAPER_GREEN, -1), 40);
    EXPECT_EQ(count(block::WALLPAPER_PURPLE, -1), 12);
    EXPECT_EQ(count(block::WALLPAPER_BLUE, 13), 0);
    EXPECT_GT(count(block::WALLPAPER_BLUE, 10), count(block::WALLPAPER_BLUE, 9));
    // Stem first, then petals, then the centre: the order decides who wins a cell.
    EXPECT_EQ(f.voxels.front().block_id, block::WALLPAPER_GREEN);
    EXPECT_EQ(f.voxels.back().block_id, block::WALLPAPER_PURPLE);
}

TEST(MicroModel, RegistryHoldsTheFlowersAndReplaces) {
    MicroModelRegistry r;
    micro_model_assets::register_flowers(r, reg());
    EXPECT_EQ(r.ids(), (std::unordered_set<std::uint16_t>{block::CORNFLOWER, block::FIELD_POPPY, block::BUTTERCUP}));

    const auto& corn = r.find(block::CORNFLOWER)->mesh;
    ASSERT_FALSE(corn.vertices.empty());
    expect_well_formed(corn);
    // Starts at the top of the allowed range. Finding exactly 0 also proves that the next loop has
    // vertices to check.
    float low = 1;
    for (const auto& v : corn.vertices)
        for (float c : v.position) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
        }
    for (const auto& v : corn.vertices) low = std::min(low, v.position[1]);
    EXPECT_EQ(low, 0.0f);
    // The lowest quads are the stem's feet: green, facing down, in the middle.
    for (const auto& v : corn.vertices)
        if (v.position[1] == 0.0f) {
            // Paint layers follow the block ids in step, counted from white at 405.
            EXPECT_EQ(v.tex_layer, 405u + (block::WALLPAPER_GREEN - block::WALLPAPER_WHITE));
            EXPECT_GE(v.position[0], 7 / 16.0f);
            EXPECT_LE(v.position[0], 9 / 16.0f);
        }
    const auto uploads = r.meshes();
    EXPECT_EQ(uploads.at(block::BUTTERCUP).second.size(), r.find(block::BUTTERCUP)->mesh.indices.size());

    // Registering an id again replaces its mesh, here with a single voxel of 24 vertices, and the
    // id count stays at 3. The corn reference is not used after this point.
    r.register_model(block::CORNFLOWER, model_of(8, {{0, 0, 0, block::STONE}}), reg());
    EXPECT_EQ(r.find(block::CORNFLOWER)->mesh.vertices.size(), 24u);
    EXPECT_EQ(r.ids().size(), 3u);
}

}  // namespace micro_test
}  // namespace morvatel
