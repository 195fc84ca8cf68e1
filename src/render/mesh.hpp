// Chunk meshing: one 16x16x16 section of the world into the shared vertex
// format. Every record here is copied to the GPU unchanged, so sizes and field
// order are a contract with the shaders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "common/vertex.hpp"

namespace morvatel {
struct World;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::mesh {

using Vertex = morvatel::Vertex;

enum class Face : std::uint8_t { PosY = 0, NegY = 1, NegZ = 2, PosZ = 3, PosX = 4, NegX = 5 };

inline constexpr std::array<std::array<float, 3>, 6> FACE_NORMALS = {{
    {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0},
}};
inline constexpr std::array<std::array<std::int32_t, 3>, 6> FACE_OFFSETS = {{
    {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0},
}};

std::optional<Face> face_from_normal(std::array<std::int32_t, 3> n);

struct ChunkMesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    bool empty() const { return vertices.empty(); }
};

struct PlantInstance {
    std::array<float, 3> inst_pos{};
    std::array<float, 3> inst_size{};
    std::uint32_t tex_layer = 0;
    float light = 0;
    float sky = 0;
};
static_assert(sizeof(PlantInstance) == 36);

struct MicroInstance {
    std::array<float, 3> inst_pos{};
    std::array<float, 3> inst_size{};
    std::uint32_t inst_tex_layer = 0;
    float inst_light = 0;
    float inst_sky = 0;
};
static_assert(sizeof(MicroInstance) == 36);

struct PlantGeoVertex {
    std::array<float, 3> local{};
    std::array<float, 2> uv{};
};
static_assert(sizeof(PlantGeoVertex) == 20);

struct ParticleInstance {
    std::array<float, 4> pos_size{};
    std::array<float, 4> color{};
    std::uint32_t tex_layer = 0;
    std::uint32_t pad[3]{};
};
static_assert(sizeof(ParticleInstance) == 48);

struct ChunkMeshes {
    ChunkMesh opaque_mesh;
    ChunkMesh water_mesh;
    ChunkMesh transparent_mesh;
    std::vector<PlantInstance> plant_instances;
    std::vector<Vertex> decal_vertices;
    std::vector<std::pair<std::uint16_t, MicroInstance>> micro_instances;
    std::vector<PlantInstance> micro_billboards;

    bool all_empty() const {
        return opaque_mesh.empty() && water_mesh.empty() && transparent_mesh.empty() && plant_instances.empty() &&
               decal_vertices.empty() && micro_instances.empty() && micro_billboards.empty();
    }
};

// What a sheet fixed to a block face shows.
struct FaceAttachmentLook {
    enum class Kind : std::uint8_t { Overlay, BlankPaper, Blueprint };
    Kind kind = Kind::BlankPaper;
    std::uint16_t overlay_block = 0;  // Overlay only
    bool developed = false;           // Blueprint only: Developed rather than Latent
};

// World state that meshing reads beside the chunks; owned by the design,
// micro-model, workshop and block-entity code, borrowed for one call.
struct MeshExtras {
    // (block id, face index) -> texture layer of an active design.
    const std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint32_t>* overrides = nullptr;
    const std::unordered_set<std::uint16_t>* micro_ids = nullptr;
    const std::unordered_set<BlockPos, BlockPosHash>* hidden = nullptr;
    const std::unordered_map<BlockPos, std::array<std::optional<FaceAttachmentLook>, 6>, BlockPosHash>* attachments =
        nullptr;
    // Campfires whose warning flag is set (they colour the smoke above them).
    const std::unordered_set<BlockPos, BlockPosHash>* warning_campfires = nullptr;
    // Item frames holding a block item: position -> held block id.
    const std::unordered_map<BlockPos, std::uint16_t, BlockPosHash>* frame_blocks = nullptr;
};

// Block light a block gives itself when drawn.
std::uint8_t emission(std::uint16_t block);
bool is_shaped_id(std::uint16_t block);

ChunkMeshes build_chunk_meshes(ChunkKey key, const World& world, const BlockRegistry& registry,
                               const MeshExtras& extras = {});

// Everything meshing reads of the world around one section, copied out so a
// worker thread can mesh it while the world moves on. Meshing a snapshot
// gives exactly what meshing the world did when the snapshot was taken.
struct SectionSnapshot {
    static constexpr int P = 18;  // the section and one cell of border, edges included
    static constexpr int CELLS = P * P * P;
    ChunkKey key{};
    bool loaded = false;
    std::array<std::uint16_t, CELLS> ids{};
    std::array<std::uint8_t, CELLS> light{};  // unloaded cells: sky 15, block 0
    std::array<std::uint8_t, CELLS> meta{};   // only the cells meshing reads it of
    // Smoke looks down for its campfire: the section's columns two to seven
    // cells under its floor.
    std::array<std::uint16_t, 6 * 256> below{};
    // The records of MeshExtras, reduced to what can touch this section.
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint32_t> overrides;
    std::unordered_set<std::uint16_t> micro_ids;
    std::unordered_set<BlockPos, BlockPosHash> hidden;
    std::unordered_map<BlockPos, std::array<std::optional<FaceAttachmentLook>, 6>, BlockPosHash> attachments;
    std::unordered_set<BlockPos, BlockPosHash> warning_campfires;
    std::unordered_map<BlockPos, std::uint16_t, BlockPosHash> frame_blocks;
};

// Fills `out` from the world; reuses its storage.
void take_snapshot(SectionSnapshot& out, ChunkKey key, const World& world, const MeshExtras& extras = {});
// Reads nothing but the snapshot and the registry; safe on any thread.
ChunkMeshes build_chunk_meshes(const SectionSnapshot& snapshot, const BlockRegistry& registry);

void emit_quad_frac(std::uint8_t face, std::int32_t s, std::int32_t u, std::int32_t v, std::int32_t w,
                    std::int32_t h, std::array<float, 3> origin, float light, float sky, float frac,
                    std::uint32_t layer, std::array<float, 3> normal, std::vector<Vertex>& vertices,
                    std::vector<std::uint32_t>& indices);

std::pair<float, float> split_cell_light(const World& world, const BlockRegistry& registry, std::uint16_t block,
                                         std::uint8_t own_light_byte, BlockPos world_pos);

std::pair<std::vector<PlantGeoVertex>, std::vector<std::uint32_t>> plant_unit_cross();
std::pair<std::vector<PlantGeoVertex>, std::vector<std::uint32_t>> particle_unit_quad();

void emit_small_cube(const std::array<std::array<float, 3>, 4>& corners, const std::array<std::array<float, 2>, 4>& uvs,
                     std::array<float, 3> normal, std::uint32_t layer, float light, float sky,
                     std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices);
// Box in world coordinates; faces +Y, -Y, -Z, +Z, +X, -X.
void emit_small_cube_textured(std::array<float, 3> min, std::array<float, 3> max, std::uint32_t top,
                              std::uint32_t side, std::uint32_t bottom, std::vector<Vertex>& vertices,
                              std::vector<std::uint32_t>& indices, float light, float sky);

std::vector<std::pair<std::uint16_t, std::vector<MicroInstance>>> group_micro_instances(
    const std::vector<std::pair<std::uint16_t, MicroInstance>>& instances);

// Double-sided flat quad with normal +Y.
void emit_flat_quad(const std::array<float, 12>& corners, std::uint32_t layer, std::vector<Vertex>& vertices,
                    std::vector<std::uint32_t>& indices, float light, float sky);

// Flat strips of one track or cable cell into `out` (light from its light byte).
void emit_track_geometry(const World& world, BlockPos pos, std::uint16_t block, std::uint8_t light_byte, ChunkMesh& out);

// Cell-local box of a block held by an item frame, by the frame's meta byte.
Aabb item_frame_content_box(std::uint8_t meta);

// Footprint box of plants, far micro forms and small boxes: inset along x and
// z, then size.
struct Footprint {
    float inset;
    std::array<float, 3> size;
};
Footprint footprint_of(std::uint16_t block);

}  // namespace morvatel::mesh
