// The mesher's exact output over a fixed patch of terrain with every kind of
// geometry in it, and the same output whether meshed from the live world or
// from a copy of the section taken beforehand.
#include <gtest/gtest.h>

#include <cstring>

#include "render/mesh.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel::mesh {
namespace digest_check {

const BlockRegistry& reg() {
    static BlockRegistry r;
    return r;
}

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
    }
    template <typename T>
    void list(const std::vector<T>& v) {
        std::uint64_t n = v.size();
        bytes(&n, sizeof n);
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
};

std::uint64_t digest(const ChunkMeshes& m) {
    Fnv f;
    for (const ChunkMesh* cm : {&m.opaque_mesh, &m.water_mesh, &m.transparent_mesh}) {
        f.list(cm->vertices);
        f.list(cm->indices);
    }
    f.list(m.plant_instances);
    f.list(m.decal_vertices);
    for (const auto& [id, inst] : m.micro_instances) {  // field by field: the pair has padding
        f.bytes(&id, sizeof id);
        f.bytes(&inst, sizeof inst);
    }
    f.list(m.micro_billboards);
    return f.h;
}

// Generated, lit terrain around the origin, then cells that exercise every
// pass and the reads across section borders, edges included.
struct Patch {
    World w;
    std::unordered_set<std::uint16_t> micro = {131};
    std::unordered_map<BlockPos, std::array<std::optional<FaceAttachmentLook>, 6>, BlockPosHash> sheets;
    std::unordered_map<BlockPos, std::uint16_t, BlockPosHash> frames;
    std::unordered_set<BlockPos, BlockPosHash> warning;

    Patch() {
        BiomeGenerator gen(777);
        for (std::int32_t x = -1; x <= 1; ++x)
            for (std::int32_t z = -1; z <= 1; ++z) worldgen::generate_column(w, x, z, gen);
        // Above the terrain: a built corner at the edge of section (0, 5, 0).
        auto put = [&](std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t b, std::uint8_t meta = 0) {
            w.set_block(x, y, z, b);
            if (meta) w.set_meta({x, y, z}, meta);
        };
        for (std::int32_t x = 0; x < 16; ++x)
            for (std::int32_t z = 0; z < 16; ++z) put(x, 80, z, block::STONE);
        // Water at several levels, beside and under water, across the x = 16 border.
        put(3, 81, 3, block::WATER, 2 << 5);
        put(4, 81, 3, block::WATER, 5 << 5);
        put(5, 81, 3, block::WATER);
        put(5, 82, 3, block::WATER);
        put(15, 81, 8, block::WATER, 1 << 5);
        put(16, 81, 8, block::WATER, 6 << 5);
        put(15, 82, 9, block::WATER);
        put(16, 82, 9, block::WATER, 3 << 5);
        put(16, 83, 9, block::WATER);
        // Glass, leaves, slab, stairs, pane and wall with their connections.
        put(7, 81, 7, block::GLASS);
        put(8, 81, 7, block::GLASS);
        put(9, 81, 7, block::OAK_LEAVES);
        put(10, 81, 10, block::STONE_SLAB, 1);
        put(11, 81, 10, block::STONE_STAIRS, 3);
        put(12, 81, 12, block::GLASS_PANE);
        put(12, 81, 13, block::GLASS_PANE);
        put(0, 81, 12, block::COBBLESTONE_WALL);
        put(-1, 81, 12, block::COBBLESTONE_WALL);
        put(2, 81, 0, block::OAK_DOOR, 4);
        // Tracks rising at a section's edge: the step up lies in a diagonal section.
        put(15, 79, 0, block::TRACK);
        put(16, 80, 0, block::TRACK);
        put(14, 85, 14, block::CABLE);
        put(14, 85, 15, block::CABLE);
        put(15, 85, 14, block::CABLE);
        // Water whose neighbour's upper cell lies in a diagonal section.
        put(15, 79, 5, block::WATER, 1 << 5);
        put(16, 79, 5, block::WATER, 6 << 5);
        put(16, 80, 5, block::WATER);
        // Torch, plants, a flower drawn as a model, fire and lava.
        put(6, 81, 6, block::TORCH);
        put(6, 81, 9, block::TALL_GRASS);
        put(1, 81, 1, 131);
        put(1, 81, 2, 132);
        put(13, 81, 1, block::FIRE);
        put(14, 81, 1, block::LAVA);
        // Smoke that walks down into the section below to a warning campfire.
        put(9, 60, 4, block::CAMPFIRE);
        for (std::int32_t y = 61; y <= 66; ++y) put(9, y, 4, block::CAMPFIRE_SMOKE);
        put(10, 61, 4, block::CAMPFIRE);
        for (std::int32_t y = 62; y <= 69; ++y) put(10, y, 4, block::CAMPFIRE_SMOKE);
        warning.insert({9, 60, 4});
        warning.insert({10, 61, 4});
        // An item frame holding stone and a sheet on a block face.
        put(4, 81, 12, block::ITEM_FRAME, 3);
        frames[{4, 81, 12}] = block::STONE;
        put(4, 81, 14, block::STONE);
        sheets[{4, 81, 14}][0] = FaceAttachmentLook{FaceAttachmentLook::Kind::BlankPaper, 0, false};
        sheets[{4, 81, 14}][3] = FaceAttachmentLook{FaceAttachmentLook::Kind::Overlay, block::DIRT, false};
        for (std::int32_t x = -1; x <= 1; ++x)
            for (std::int32_t z = -1; z <= 1; ++z) lighting::run_initial_pass_for_column(w, x, z, reg());
    }

    MeshExtras extras() const {
        MeshExtras ex;
        ex.micro_ids = &micro;
        ex.attachments = &sheets;
        ex.frame_blocks = &frames;
        ex.warning_campfires = &warning;
        return ex;
    }
};

const Patch& patch() {
    static Patch p;
    return p;
}

TEST(MeshDigest, OutputOfTheFixedPatchIsUnchanged) {
    const Patch& p = patch();
    std::vector<std::pair<ChunkKey, std::uint64_t>> got;
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x <= 1; ++x) got.push_back({{x, y, 0}, digest(build_chunk_meshes({x, y, 0}, p.w, reg(), p.extras()))});
    Fnv all;
    for (const auto& [k, d] : got) all.bytes(&d, sizeof d);
    // Taken from the mesher before it learned to work from copies.
    EXPECT_EQ(all.h, 9377678576784028246ULL);
}

TEST(MeshDigest, ASnapshotMeshesAsTheWorldWasWhenItWasTaken) {
    Patch p;
    const MeshExtras ex = p.extras();
    std::vector<std::unique_ptr<SectionSnapshot>> snaps;
    std::vector<std::uint64_t> before;
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = -1; x <= 1; ++x) {
            snaps.push_back(std::make_unique<SectionSnapshot>());
            take_snapshot(*snaps.back(), {x, y, 0}, p.w, ex);
            before.push_back(digest(build_chunk_meshes({x, y, 0}, p.w, reg(), ex)));
        }
    // The world moves on: every cell of the patch changes.
    for (auto& [k, c] : p.w.chunks) {
        c.blocks.fill(block::GLASS);
        c.light.fill(0x37);
    }
    p.w.meta_bytes.clear();
    p.sheets.clear();
    for (std::size_t i = 0; i < snaps.size(); ++i)
        EXPECT_EQ(digest(build_chunk_meshes(*snaps[i], reg())), before[i]) << i;
    EXPECT_TRUE(build_chunk_meshes(*snaps[0], reg()).opaque_mesh.vertices.size() > 0);
}

}  // namespace digest_check
}  // namespace morvatel::mesh
