// The one owner of GPU state: pipelines, the block texture array, the meshes of
// every section, per-player buffers and the frame. Main thread only.
//
// OpenGL handles are plain unsigned ints here so this header stays free of GL.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/geom.hpp"
#include "render/camera_uniform.hpp"
#include "render/mesh.hpp"
#include "render/picture_quads.hpp"
#include "textures/texture_registry.hpp"

struct SDL_Window;

namespace morvatel {

class GlContext;

using Layer = std::vector<std::uint8_t>;  // square RGBA8, rows from the top

inline constexpr std::uint32_t BASE_LAYER_COUNT = 506;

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

enum class SurfaceError : std::uint8_t { Lost, Outdated, Transient, OutOfMemory };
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

struct Viewport {
    std::uint32_t x = 0, y = 0, width = 1, height = 1;  // from the top-left
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

// --- pure helpers -----------------------------------------------------------

// Size of a growable buffer created for len bytes: 25 % headroom, 4-aligned.
std::uint64_t dynamic_buffer_size(std::uint64_t len);
std::array<CrosshairVertex, 12> crosshair_vertices(std::uint32_t width, std::uint32_t height);
// Side of the first layer (16 when there is none).
std::uint32_t layer_side(const std::vector<Layer>& layers);
// How many design layers fit beside the base layers under the device limit.
std::uint32_t design_layers_that_fit(std::uint32_t designs, std::uint32_t device_max);
Viewport viewport_for_screen(const Screen& screen, float scale);
// Offscreen size for a render scale; none at full scale.
std::optional<std::pair<std::uint32_t, std::uint32_t>> offscreen_size(std::uint32_t width, std::uint32_t height,
                                                                     float render_scale);
Mat4 viewmodel_projection(float aspect);

std::array<WireVertex, 6> thick_edge(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 4> color, float t);
std::vector<WireVertex> build_wireframe_box_t(std::array<float, 3> origin, std::array<float, 3> size,
                                              std::array<float, 4> color, float thickness);
std::vector<WireVertex> build_wireframe_cube_colored_t(BlockPos pos, std::array<float, 4> color, float thickness);
std::vector<mesh::Vertex> build_crack_cube(BlockPos pos, std::uint8_t stage);

// --- the renderer -------------------------------------------------------------

class Renderer {
public:
    static Result<std::unique_ptr<Renderer>> new_headless(std::uint32_t width, std::uint32_t height,
                                                          const std::vector<Layer>& base_layers, bool debug = false);
    static Result<std::unique_ptr<Renderer>> new_windowed(SDL_Window* window, const std::vector<Layer>& base_layers,
                                                          std::optional<std::filesystem::path> texture_pack = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Window and targets.
    void resize(std::uint32_t width, std::uint32_t height);
    void set_present_mode(PresentMode mode);
    void recreate_offscreen();
    void set_render_scale(float scale);  // clamps to 0.5..1.0

    // Block texture array: the active pack's base layers first, designs from 506 on.
    void rebuild_block_textures(const std::vector<Layer>& design_layers);

    // Players.
    PlayerGpuResources create_player_resources();
    void update_viewmodel_camera(std::size_t slot, float aspect);
    // Writes the slot's camera buffer and keeps its matrix for culling.
    void write_camera(std::size_t slot, const CameraUniform& camera);

    // Section meshes and models.
    void upload_chunk(ChunkKey key, const mesh::ChunkMeshes& meshes);
    // Drops every section's meshes, decals and instance lists; model geometry stays.
    void clear_chunks();
    void sync_micro_models(
        const std::unordered_map<std::uint16_t, std::pair<std::vector<mesh::Vertex>, std::vector<std::uint32_t>>>& models);
    void upload_entity_vertices(std::size_t slot, std::span<const mesh::Vertex> v);
    void upload_avatar_vertices(std::size_t slot, std::span<const mesh::Vertex> v);

    // Skins: layer 0 is the local player's, 1-6 the other figures', 7 scratch.
    // Pictures that are not 64×64 RGBA are ignored.
    static constexpr std::uint32_t SKIN_LAYERS = 8;
    void write_avatar_skin(std::span<const std::uint8_t> rgba);
    void write_skin_layer(std::uint32_t layer, std::span<const std::uint8_t> rgba);
    std::vector<std::uint8_t> read_skin_layer(std::uint32_t layer);
    // Tells the other figures apart: layers 1-7 become tinted default skins,
    // once for the renderer's life.
    void write_skin_tints();
    bool skin_tints_written = false;
    // A 96×144 portrait of a skin on the figure the caller built with skin
    // layer 7, as a GUI picture handle (the colour texture). Drawn again only
    // when the stamp for that id changes.
    static constexpr std::uint32_t SKIN_THUMB_W = 96, SKIN_THUMB_H = 144;
    unsigned render_skin_thumbnail(std::uint32_t id, std::span<const std::uint8_t> rgba, std::uint64_t stamp,
                                   std::span<const mesh::Vertex> figure);
    void forget_skin_thumbnail(std::uint32_t id);
    std::unordered_map<std::uint32_t, SkinThumb> skin_thumbs;
    std::uint64_t skin_thumb_renders = 0;  // portraits drawn, for tests
    // A portrait's pixels, RGBA8 with the top row first; empty when there is none.
    std::vector<std::uint8_t> read_skin_thumbnail(std::uint32_t id);
    void upload_viewmodel_vertices(std::size_t slot, std::span<const mesh::Vertex> v);
    void upload_viewmodel_skin_vertices(std::size_t slot, std::span<const mesh::Vertex> v);
    void set_particles(std::span<const mesh::ParticleInstance> instances);

    // Overlays of one player slot.
    void set_block_highlight(std::size_t slot, std::optional<BlockPos> pos, bool flat);
    void set_ghost_wireframe(std::size_t slot, const std::vector<BlockPos>& positions, std::array<float, 3> rgb);
    void set_spawn_markers(std::size_t slot, const std::vector<BlockPos>& positions);
    void set_build_guide_markers(std::size_t slot, const std::vector<std::pair<BlockPos, std::array<float, 4>>>& items);
    void set_trial_ghost(std::size_t slot,
                         const std::vector<std::tuple<std::array<float, 3>, std::array<float, 3>, std::array<float, 4>>>& boxes);
    // The race's finish: a tall pillar from base up, drawn over terrain and
    // fog so it can be found from anywhere; none takes it away.
    void set_trial_beacon(std::size_t slot, std::optional<std::array<float, 3>> base);
    void set_beam_lines(std::size_t slot, const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>>& lines);
    void set_crack_overlay(std::size_t slot, std::optional<std::pair<BlockPos, std::uint8_t>> crack);

    // Pictures in the world. A quad whose image id has no texture yet is not
    // drawn; two quads may share one id. Pixels are RGBA8 rows from the top;
    // a size of 0 or fewer than width × height × 4 bytes uploads nothing.
    Status upload_painting_image(std::uint64_t image_id, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba);
    void add_painting_quad(std::uint64_t image_id, std::array<float, 3> centre, std::array<float, 3> facing, float height,
                           float aspect);
    // Faces +Z until the first reorient_billboards.
    void add_billboard_quad(std::uint64_t image_id, std::array<float, 3> centre, float height, float aspect);
    void reorient_billboards(std::array<float, 3> viewer);
    // Quads go, textures stay.
    void clear_painting_quads();
    void clear_paintings();

    // One frame of every split-screen viewport. In the headless renderer the
    // frame goes to the headless target instead of a window.
    std::optional<SurfaceError> render(const std::vector<Screen>& screens);
    // The headless world picture of the first player, saved as PNG.
    Status render_to_png(const std::string& path);
    // One GUI frame over the menu background, saved as PNG. The callback runs
    // the GUI frame and paints it into the bound target (width, height).
    Status render_menu_to_png(const std::string& path, const std::function<void(std::uint32_t, std::uint32_t)>& draw_gui);
    Status save_color_target_png(const std::string& path);
    // The headless target, RGBA8 with the top row first.
    std::vector<std::uint8_t> read_color_target();

    // --- state read by the frame loop and tests ---
    std::unique_ptr<GlContext> context;
    std::uint32_t width = 1, height = 1;
    PresentMode present_mode = PresentMode::AutoVsync;
    std::uint32_t texture_resolution = 16;
    std::uint32_t block_texture_layers = 0;
    std::uint32_t max_texture_layers = 0;  // the device's limit; tests may lower it
    float render_scale = 1.0f;
    float micro_model_distance = 3.4028235e38f;
    std::array<float, 3> clear_color = {0.53f, 0.72f, 0.90f};
    bool hide_primary_crosshair = false;
    std::uint64_t animation_tick = 0;
    std::uint32_t chunks_drawn = 0, chunks_culled = 0;
    std::optional<std::filesystem::path> texture_pack;  // the pack in force: its animations, the base of rebuilds
    std::vector<AnimatedTexture> animations;
    std::vector<std::uint32_t> animation_frames_shown;
    std::uint32_t gl_errors = 0;  // driver error messages seen (debug contexts)

    std::unordered_map<ChunkKey, GpuChunkMesh, ChunkKeyHash> chunk_meshes, water_meshes, transparent_meshes;
    std::unordered_map<ChunkKey, GpuPlantInstances, ChunkKeyHash> plant_instance_buffers, micro_billboard_buffers;
    std::unordered_map<ChunkKey, GpuDecalMesh, ChunkKeyHash> decal_meshes;
    std::unordered_map<ChunkKey, std::vector<std::pair<std::uint16_t, GpuPlantInstances>>, ChunkKeyHash> micro_instance_buffers;
    std::unordered_map<std::uint16_t, GpuChunkMesh> micro_geometry;
    std::map<std::pair<std::uint32_t, std::uint32_t>, GpuBuffer> crosshair_buffers;
    std::unordered_map<std::uint64_t, GpuTexture> painting_textures;
    std::vector<PaintingQuad> painting_quads;
    std::vector<BillboardQuad> billboard_quads;
    std::vector<PlayerGpuResources> player_resources;

    std::optional<RenderTarget> offscreen;
    std::optional<RenderTarget> headless_target;  // headless renderer only
    GpuTexture block_textures;

    // Paints the GUI over the finished frame (window size in pixels).
    std::function<void(std::uint32_t, std::uint32_t)> gui_paint;

    // Pipelines by label, for tests.
    const Pipeline* pipeline(std::string_view label) const;
    std::size_t pipeline_count() const { return pipelines_.size(); }

private:
    Renderer() = default;
    Status init(const std::vector<Layer>& base_layers);
    void build_block_texture_array(const std::vector<Layer>& base, const std::vector<Layer>& designs);
    void recreate_headless_target();
    void write_dynamic(std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes, std::uint32_t count);
    void clear_dynamic(std::size_t slot, SlotBuffer which);
    void put_slot(std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes, std::size_t count);
    void advance_animations();
    void use(const Pipeline& p) const;
    void bind_world_groups(const PlayerGpuResources& res) const;
    std::pair<std::uint32_t, std::uint32_t> render_world_viewport(unsigned fbo, std::uint32_t target_height,
                                                                  const PlayerGpuResources& res, Viewport vp,
                                                                  const Frustum& frustum, const GpuBuffer& crosshair,
                                                                  bool draw_crosshair);

    std::vector<Pipeline> pipelines_;
    const Pipeline* chunk_ = nullptr;
    const Pipeline* entity_ = nullptr;
    const Pipeline* water_ = nullptr;
    const Pipeline* transparent_ = nullptr;
    const Pipeline* avatar_ = nullptr;
    const Pipeline* crosshair_ = nullptr;
    const Pipeline* wire_ = nullptr;
    const Pipeline* marker_ = nullptr;
    const Pipeline* crack_ = nullptr;
    const Pipeline* decal_ = nullptr;
    const Pipeline* plant_ = nullptr;
    const Pipeline* particle_ = nullptr;
    const Pipeline* micro_ = nullptr;
    const Pipeline* blit_ = nullptr;
    const Pipeline* painting_ = nullptr;
    const Pipeline* painting_alpha_ = nullptr;
    unsigned block_sampler_ = 0, blit_sampler_ = 0, painting_sampler_ = 0;
    GpuTexture skin_texture_;
    GpuBuffer plant_geo_vbuf_, plant_geo_ibuf_;
    std::uint32_t plant_index_count_ = 0;
    GpuBuffer particle_geo_vbuf_, particle_geo_ibuf_, particle_instances_;
    std::uint32_t particle_index_count_ = 0, particle_count_ = 0;
    GpuBuffer crosshair_buffer_;  // the construction size, for the headless HUD
};

}  // namespace morvatel
