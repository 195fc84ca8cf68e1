// The GPU objects the renderer owns, and one record per drawing pass holding
// that pass's pipelines, buffers and samplers beside the functions that fill
// and draw them. Main thread only, with the renderer's context current.
//
// OpenGL handles are plain unsigned ints here so this header stays free of GL.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "render/camera_uniform.hpp"
#include "render/mesh.hpp"
#include "textures/texture_registry.hpp"

namespace morvatel {

using Layer = std::vector<std::uint8_t>;  // square RGBA8, rows from the top

inline constexpr std::uint32_t BASE_LAYER_COUNT = 506;

// --- GPU objects ----------------------------------------------------------------

// A GL buffer that frees itself.
struct GpuBuffer {
    unsigned id = 0;
    std::uint64_t size = 0;

    GpuBuffer() = default;
    GpuBuffer(const char* label, const void* data, std::uint64_t bytes, bool writable);
    GpuBuffer(GpuBuffer&& o) noexcept : id(o.id), size(o.size) { o.id = 0; }
    GpuBuffer& operator=(GpuBuffer&& o) noexcept;
    ~GpuBuffer();
};

struct GpuTexture {
    unsigned id = 0;
    std::uint32_t width = 0, height = 0, layers = 0;

    GpuTexture() = default;
    GpuTexture(GpuTexture&& o) noexcept : id(o.id), width(o.width), height(o.height), layers(o.layers) { o.id = 0; }
    GpuTexture& operator=(GpuTexture&& o) noexcept;
    ~GpuTexture();
};

// Colour and depth textures behind one framebuffer object.
struct RenderTarget {
    GpuTexture color;
    GpuTexture depth;
    unsigned fbo = 0;

    RenderTarget() = default;
    RenderTarget(RenderTarget&& o) noexcept : color(std::move(o.color)), depth(std::move(o.depth)), fbo(o.fbo) { o.fbo = 0; }
    RenderTarget& operator=(RenderTarget&& o) noexcept;
    ~RenderTarget();
};

// An immutable 2D texture (format is a GL internal format) and a colour plus
// depth target around such textures.
GpuTexture make_texture_2d(const char* label, std::uint32_t w, std::uint32_t h, unsigned format);
RenderTarget make_target(const char* label, std::uint32_t w, std::uint32_t h);

struct GpuChunkMesh {
    GpuBuffer vertex_buffer;
    GpuBuffer index_buffer;
    std::uint32_t index_count = 0;
};
struct GpuPlantInstances {
    GpuBuffer instance_buffer;
    std::uint32_t instance_count = 0;
};
struct GpuDecalMesh {
    GpuBuffer vertex_buffer;
    std::uint32_t vertex_count = 0;
};

// A picture hung on a wall, drawn with the texture of its image id.
struct PaintingQuad {
    GpuBuffer vertex_buffer;
    GpuBuffer index_buffer;
    std::uint64_t image_id = 0;
    std::uint32_t index_count = 6;
    std::array<float, 3> bounds_min{}, bounds_max{};
};
// A standing picture; its vertices are rewritten as it turns to the viewer.
struct BillboardQuad {
    GpuBuffer vertex_buffer;
    GpuBuffer index_buffer;
    std::uint64_t image_id = 0;
    std::array<float, 3> centre{};
    float height = 0, aspect = 0;
    std::uint32_t index_count = 6;
    std::array<float, 3> bounds_min{}, bounds_max{};
};

struct WireVertex {
    std::array<float, 3> position{};
    std::array<float, 4> color{};
};
static_assert(sizeof(WireVertex) == 28);

struct CrosshairVertex {
    std::array<float, 2> position{};
    std::array<float, 4> color{};
};
static_assert(sizeof(CrosshairVertex) == 24);

// A per-frame vertex list that grows in place; absent when empty.
struct DynamicVbuf {
    std::optional<GpuBuffer> buffer;
    std::uint32_t count = 0;
};

// One skin's portrait for the wardrobe cards, kept until the skin is forgotten.
struct SkinThumb {
    RenderTarget target;
    GpuBuffer camera_buffer;
    DynamicVbuf vertices;
    std::optional<std::uint64_t> stamp;
};

enum class SlotBuffer : std::uint8_t {
    Entity, Avatar, Wire, Crack, GhostWire, SpawnMarker, BuildGuide, TrialGhost, BeamWire, Viewmodel, ViewmodelSkin,
    TrialBeacon,
};
inline constexpr std::array<const char*, 12> SLOT_BUFFER_LABELS = {
    "entity_vertices",     "avatar_vertices",   "wire_buffer",        "crack_buffer",
    "ghost_wire_buffer",   "spawn_marker_buffer", "build_guide_buffer", "trial_ghost_buffer",
    "beam_wire_buffer",    "viewmodel_vertices", "viewmodel_skin_vertices", "trial_beacon_buffer",
};

struct PlayerGpuResources {
    GpuBuffer camera_buffer;
    GpuBuffer viewmodel_camera_buffer;
    Mat4 view_proj = mat4_identity();
    std::array<DynamicVbuf, 12> buffers;

    DynamicVbuf& slot(SlotBuffer b) { return buffers[static_cast<std::size_t>(b)]; }
    const DynamicVbuf& slot(SlotBuffer b) const { return buffers[static_cast<std::size_t>(b)]; }
};

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync };

// Fixed-function state and program of one pipeline.
struct Pipeline {
    enum class Blend : std::uint8_t { Replace, Alpha, None };
    const char* label = "";
    unsigned program = 0;
    unsigned vao = 0;
    Blend blend = Blend::Replace;
    bool depth_test = true;
    bool depth_write = true;
    bool depth_less_equal = false;
    bool depth_bias = false;
    bool cull_back = false;
};

using texture_registry::AnimatedTexture;

// Binds a pipeline's program and vertex layout and sets its fixed-function state.
void use_pipeline(const Pipeline& p);
void draw_indexed(const Pipeline& p, const GpuChunkMesh& m);
void draw_vertices(const Pipeline& p, const GpuBuffer& b, std::uint32_t count, std::uint32_t stride, bool lines = false);

// The sections one viewport sees, counting the ones it leaves out.
struct SectionCull {
    const Frustum& frustum;
    const Mat4& view_proj;
    std::uint32_t drawn = 0, culled = 0;

    bool visible(ChunkKey k);
    // Depth of a section's centre in view, for the near/far split of micro models.
    float view_depth(ChunkKey k) const;
};

// --- passes -------------------------------------------------------------------------

// The surface a frame ends on, the scaled world target and the blit between them.
struct FrameTargets {
    std::uint32_t width = 1, height = 1;
    PresentMode present_mode = PresentMode::AutoVsync;
    float render_scale = 1.0f;
    std::array<float, 3> clear_color = {0.53f, 0.72f, 0.90f};
    std::optional<RenderTarget> offscreen;        // the world below full scale
    std::optional<RenderTarget> headless_target;  // headless renderer only
    const Pipeline* blit = nullptr;
    unsigned blit_sampler = 0;
    std::uint32_t chunks_drawn = 0, chunks_culled = 0;  // by the last frame
    std::uint32_t gl_errors = 0;  // driver error messages seen (debug contexts)
};
void recreate_headless_target(FrameTargets& frame);

// The block texture array, the active pack's animated layers and the sampler
// every world pipeline reads it with.
struct BlockTextures {
    GpuTexture array;
    unsigned sampler = 0;
    std::uint32_t resolution = 16;
    std::uint32_t layers = 0;
    std::uint32_t max_layers = 0;  // the device's limit; tests may lower it
    std::optional<std::filesystem::path> pack;  // the pack in force
    std::vector<Layer> base;                     // its layers, decoded once: the base of rebuilds
    std::vector<AnimatedTexture> animations;
    std::vector<std::uint32_t> frames_shown;
    std::uint64_t animation_tick = 0;
};
// textures.base first, designs from BASE_LAYER_COUNT on.
void build_block_texture_array(BlockTextures& textures, const std::vector<Layer>& designs);
void advance_animations(BlockTextures& textures);

// The figures' skins, one array layer each, and the wardrobe's portraits.
struct SkinPass {
    GpuTexture texture;
    bool tints_written = false;
    std::unordered_map<std::uint32_t, SkinThumb> thumbs;
    std::uint64_t thumb_renders = 0;  // portraits drawn, for tests
};
// Binds the camera, the block textures and the skins every world pipeline reads.
void bind_world_groups(const BlockTextures& textures, const SkinPass& skins, unsigned camera_buffer);

// The terrain of every section: opaque, see-through and water meshes, plant
// instances and decals.
struct SectionPass {
    std::unordered_map<ChunkKey, GpuChunkMesh, ChunkKeyHash> chunk_meshes, water_meshes, transparent_meshes;
    std::unordered_map<ChunkKey, GpuPlantInstances, ChunkKeyHash> plant_instances;
    std::unordered_map<ChunkKey, GpuDecalMesh, ChunkKeyHash> decal_meshes;
    // The unit cross every plant instance (and far micro model) is drawn as.
    GpuBuffer plant_geo_vbuf, plant_geo_ibuf;
    std::uint32_t plant_index_count = 0;
    const Pipeline* chunk = nullptr;
    const Pipeline* water = nullptr;
    const Pipeline* transparent = nullptr;
    const Pipeline* plant = nullptr;
    const Pipeline* decal = nullptr;
};
void upload_section(SectionPass& sections, ChunkKey key, const mesh::ChunkMeshes& meshes);
void clear_sections(SectionPass& sections);
void bind_plant_geometry(const SectionPass& sections);
void draw_opaque_sections(const SectionPass& sections, SectionCull& cull);
// Decals, then see-through blocks, then water.
void draw_blended_sections(const SectionPass& sections, SectionCull& cull);

// Micro models: one geometry per model id, drawn in full near the viewer and
// as billboards on the plant cross beyond micro_model_distance.
struct MicroModelPass {
    std::unordered_map<std::uint16_t, GpuChunkMesh> geometry;
    std::unordered_map<ChunkKey, std::vector<std::pair<std::uint16_t, GpuPlantInstances>>, ChunkKeyHash> instances;
    std::unordered_map<ChunkKey, GpuPlantInstances, ChunkKeyHash> billboards;
    float distance = 3.4028235e38f;
    const Pipeline* pipeline = nullptr;
};
void upload_micro_section(MicroModelPass& micro, ChunkKey key, const mesh::ChunkMeshes& meshes);
void clear_micro_sections(MicroModelPass& micro);
// Geometry of models not yet known; a known id keeps its first geometry.
void sync_micro_geometry(
    MicroModelPass& micro,
    const std::unordered_map<std::uint16_t, std::pair<std::vector<mesh::Vertex>, std::vector<std::uint32_t>>>& models);
// Every model of one section's list in full; returns the draw calls made.
std::uint32_t draw_micro_list(const MicroModelPass& micro,
                              const std::vector<std::pair<std::uint16_t, GpuPlantInstances>>& list);
void draw_micro_models(const MicroModelPass& micro, const SectionPass& sections, SectionCull& cull);

// Particles: instances of one unit quad, at most PARTICLE_CAPACITY a frame.
inline constexpr std::size_t PARTICLE_CAPACITY = 2048;
struct ParticlePass {
    GpuBuffer geo_vbuf, geo_ibuf, instances;
    std::uint32_t index_count = 0, count = 0;
    const Pipeline* pipeline = nullptr;
};
void create_particle_buffers(ParticlePass& particles);
void set_particles(ParticlePass& particles, std::span<const mesh::ParticleInstance> instances);
void draw_particles(const ParticlePass& particles, std::uint32_t& drawn);

// Pictures in the world: textures by image id, hung quads drawn opaque and
// standing ones cut out along their alpha.
struct PicturePass {
    std::unordered_map<std::uint64_t, GpuTexture> textures;
    std::vector<PaintingQuad> paintings;
    std::vector<BillboardQuad> billboards;
    unsigned sampler = 0;
    const Pipeline* hung = nullptr;
    const Pipeline* standing = nullptr;
};
void draw_pictures(const PicturePass& pictures, const Frustum& frustum, std::uint32_t& drawn);

// Each split-screen player's cameras and per-frame figures and overlays.
struct PlayerPass {
    std::vector<PlayerGpuResources> resources;
    const Pipeline* entity = nullptr;
    const Pipeline* avatar = nullptr;
    const Pipeline* wire = nullptr;
    const Pipeline* marker = nullptr;
    const Pipeline* crack = nullptr;
};
// Fills one slot buffer of a player; nothing to draw empties it.
void put_slot(PlayerPass& players, std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes,
              std::size_t count);
// Figures, overlays and the first-person arm and held item of one player.
void draw_player_overlays(const PlayerPass& players, const PlayerGpuResources& res);

// The crosshair of each screen size and the GUI painted over the frame.
struct HudPass {
    std::map<std::pair<std::uint32_t, std::uint32_t>, GpuBuffer> crosshairs;
    GpuBuffer headless_crosshair;  // the construction size, for the headless picture
    bool hide_primary_crosshair = false;
    const Pipeline* crosshair = nullptr;
    // Paints the GUI over the finished frame (window size in pixels).
    std::function<void(std::uint32_t, std::uint32_t)> gui_paint;
};
void draw_crosshair(const HudPass& hud, const GpuBuffer& crosshair);

}  // namespace morvatel
