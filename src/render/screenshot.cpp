/*
 * Renders one generated landscape to a PNG without a window. run_screenshot creates a headless
 * renderer, has build_shot_world fill the world and upload its meshes, then reads the ground
 * height from that world to place the camera, so the land must exist before the camera is set.
 * flat_block_layers stands apart from this path and builds texture layers from block colours
 * alone.
 */
#include "render/screenshot.hpp"

#include <algorithm>
#include <cmath>

#include "common/hash.hpp"
#include "common/log.hpp"
#include "render/mesh.hpp"
#include "render/micro_model.hpp"
#include "textures/texture_gen.hpp"
#include "world/block.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::renderer"); }

constexpr std::uint32_t SHOT_SEED = 42;
constexpr std::int32_t SHOT_RADIUS = 6;           // columns around the origin
constexpr std::uint32_t SHOT_WIDTH = 1280, SHOT_HEIGHT = 720;

}  // namespace

std::vector<Layer> flat_block_layers(const BlockRegistry& registry) {
    std::vector<std::array<float, 3>> colour(BASE_LAYER_COUNT, {0.6f, 0.6f, 0.6f});
    // When blocks share a layer, the last row in registry order sets its colour; layers that no
    // row names keep the 0.6 grey.
    for (const auto& row : registry.rows())
        for (auto layer : {row.tex_top, row.tex_side, row.tex_bottom})
            if (layer < BASE_LAYER_COUNT) colour[layer] = row.color;
    std::vector<Layer> layers(BASE_LAYER_COUNT);
    for (std::uint32_t i = 0; i < BASE_LAYER_COUNT; ++i) {
        Layer& l = layers[i];
        l.resize(16 * 16 * 4);
        // The factor 257 exceeds the 256 texels of a layer, so each layer and texel pair feeds
        // mix32 its own number.
        for (std::uint32_t t = 0; t < 256; ++t) {
            // A little grain so merged quads and block edges read as blocks.
            float grain = 0.88f + 0.12f * static_cast<float>(mix32(i * 257 + t) & 255) / 255.0f;
            bool edge = (t % 16 == 0) || (t / 16 == 0);
            float shade = grain * (edge ? 0.85f : 1.0f);
            for (int c = 0; c < 3; ++c)
                l[t * 4 + c] = static_cast<std::uint8_t>(std::clamp(colour[i][c] * shade * 255.0f, 0.0f, 255.0f));
            l[t * 4 + 3] = 255;
        }
    }
    return layers;
}

std::int32_t surface_height(const World& world) {
    for (std::int32_t y = 80; y >= 1; --y)
        if (world.get_block(0, y, 0) != 0) return y + 1;
    return 1;
}

// Only the matrix and the eye replace what CameraUniform::initial gives. The fourth camera_pos
// component is 0 because the shaders take a value above 0.5 as an eye under water.
CameraUniform fixed_shot_camera(std::array<float, 3> eye, std::array<float, 3> target) {
    CameraUniform u = CameraUniform::initial();
    auto proj = perspective_rh_zo(70.0f * 0.017453292f, float(SHOT_WIDTH) / float(SHOT_HEIGHT), 0.1f, 300.0f);
    u.view_proj = mat4_mul(proj, look_at_rh(eye, target, {0, 1, 0}));
    u.camera_pos = {eye[0], eye[1], eye[2], 0};
    return u;
}

std::size_t build_shot_world(World& world, Renderer& r, const BlockRegistry& reg) {
    BiomeGenerator gen(SHOT_SEED);
    for (std::int32_t cx = -SHOT_RADIUS; cx <= SHOT_RADIUS; ++cx)
        for (std::int32_t cz = -SHOT_RADIUS; cz <= SHOT_RADIUS; ++cz) {
            // All 13 by 13 columns are generated and lit before the loop below meshes the first
            // section, so its neighbours inside the area already exist.
            worldgen::generate_column(world, cx, cz, gen, worldgen::loader_steps());
            lighting::run_initial_pass_for_column(world, cx, cz, reg);
        }
    MicroModelRegistry micro;
    micro_model_assets::register_flowers(micro, reg);
    r.sync_micro_models(micro.meshes());
    mesh::MeshExtras extras;
    extras.micro_ids = &micro.ids();
    std::size_t meshed = 0;
    for (const auto& [key, chunk] : world.chunks) {
        auto meshes = mesh::build_chunk_meshes(key, world, reg, extras);
        if (!meshes.opaque_mesh.empty()) ++meshed;
        r.upload_chunk(key, meshes);
    }
    return meshed;
}

int run_screenshot(const std::vector<std::string>& args) {
    std::string path = "screenshot.png";
    // A next word starting with -- counts as another option and leaves the path alone; a later
    // --screenshot overrides an earlier one.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--screenshot" && i + 1 < args.size() && !args[i + 1].starts_with("--")) path = args[i + 1];
    auto log = log::get("morvatel_engine");
    log->info("Morvatel -- Headless screenshot mode");
    log->info("Output: {}", path);

    BlockRegistry reg;
    World world;
    auto made = Renderer::new_headless(SHOT_WIDTH, SHOT_HEIGHT, texture_gen::generate_textures());
    if (!made) {
        logger()->error("{}", made.error());
        return 1;
    }
    Renderer& r = **made;
    log->info("Generating terrain ({} chunk radius)...", SHOT_RADIUS);
    // The world is built inside this call's argument, so removing the log line would leave nothing
    // to render.
    log->info("Meshed {} chunks.", build_shot_world(world, r, reg));

    const float h = static_cast<float>(surface_height(world));
    // With h at 64 the eye is at y 76 and the target at y 62.
    r.write_camera(0, fixed_shot_camera({8, h + 12, 8}, {0, h - 2, -20}));
    r.frame.clear_color = {0.53f, 0.72f, 0.90f};
    // A failed write has been logged by the renderer; the run still fails.
    if (!r.render_to_png(path)) return 1;
    log->info("Done.");
    return 0;
}

}  // namespace morvatel
