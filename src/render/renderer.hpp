// The one owner of GPU state: the pipelines and one record per drawing pass
// (render/passes.hpp), and the frame that runs them in order. Main thread only.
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
#include "render/passes.hpp"
#include "render/picture_quads.hpp"
#include "textures/texture_registry.hpp"

struct SDL_Window;

namespace morvatel {

class GlContext;

enum class SurfaceError : std::uint8_t { Lost, Outdated, Transient, OutOfMemory };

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
    // A pack decoded off the frame takes the place of the one in force.
    void use_pack(texture_registry::PackPictures pictures, const std::vector<Layer>& design_layers);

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
    // A 96×144 portrait of a skin on the figure the caller built with skin
    // layer 7, as a GUI picture handle (the colour texture). Drawn again only
    // when the stamp for that id changes.
    static constexpr std::uint32_t SKIN_THUMB_W = 96, SKIN_THUMB_H = 144;
    unsigned render_skin_thumbnail(std::uint32_t id, std::span<const std::uint8_t> rgba, std::uint64_t stamp,
                                   std::span<const mesh::Vertex> figure);
    void forget_skin_thumbnail(std::uint32_t id);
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
    FrameTargets frame;      // surface, scaled world target, blit, frame counters
    BlockTextures textures;  // block texture array and its animations
    SkinPass skins;          // figure skins and wardrobe portraits
    SectionPass sections;    // terrain meshes, plants and decals of every section
    MicroModelPass micro;    // micro model geometry, near instances and far billboards
    ParticlePass particles;  // the frame's particle instances
    PicturePass pictures;    // hung and standing pictures and their textures
    PlayerPass players;      // each player's cameras, figures and overlays
    HudPass hud;             // crosshairs and the GUI painted over the frame

    // Pipelines by label, for tests.
    const Pipeline* pipeline(std::string_view label) const;
    std::size_t pipeline_count() const { return pipelines_.size(); }

private:
    Renderer() = default;
    Status init(const std::vector<Layer>& base_layers);
    void put_slot(std::size_t slot, SlotBuffer which, std::span<const std::uint8_t> bytes, std::size_t count);
    std::pair<std::uint32_t, std::uint32_t> render_world_viewport(unsigned fbo, std::uint32_t target_height,
                                                                  const PlayerGpuResources& res, Viewport vp,
                                                                  const Frustum& frustum, const GpuBuffer& crosshair,
                                                                  bool draw_crosshair);

    std::vector<Pipeline> pipelines_;  // every pipeline; the passes point into it
};

}  // namespace morvatel
