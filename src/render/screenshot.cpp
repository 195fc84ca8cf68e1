#include "render/screenshot.hpp"

#include <algorithm>
#include <cmath>

#include "common/hash.hpp"
#include "common/log.hpp"
#include "render/mesh.hpp"
#include "textures/texture_gen.hpp"
#include "world/block.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::renderer"); }

constexpr std::uint32_t SHOT_SEED = 20240611;
constexpr std::uint32_t SHOT_TIME_OF_DAY = 10000;  // late morning
constexpr std::int32_t SHOT_RADIUS = 6;           // columns around the origin
constexpr std::uint32_t SHOT_WIDTH = 1280, SHOT_HEIGHT = 720;

std::int32_t ground_height(const World& world, const BlockRegistry& reg, std::int32_t x, std::int32_t z) {
    for (std::int32_t y = WORLD_HEIGHT - 1; y >= 0; --y) {
        auto b = world.get_block(x, y, z);
        if (b != 0 && (reg.is_solid(b) || b == 6)) return y;
    }
    return 0;
}

}  // namespace

std::vector<Layer> flat_block_layers(const BlockRegistry& registry) {
    std::vector<std::array<float, 3>> colour(BASE_LAYER_COUNT, {0.6f, 0.6f, 0.6f});
    for (const auto& row : registry.rows())
        for (auto layer : {row.tex_top, row.tex_side, row.tex_bottom})
            if (layer < BASE_LAYER_COUNT) colour[layer] = row.color;
    std::vector<Layer> layers(BASE_LAYER_COUNT);
    for (std::uint32_t i = 0; i < BASE_LAYER_COUNT; ++i) {
        Layer& l = layers[i];
        l.resize(16 * 16 * 4);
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

int run_screenshot(const std::vector<std::string>& args) {
    std::string path = "screenshot.png";
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--screenshot" && i + 1 < args.size() && !args[i + 1].starts_with("--")) path = args[i + 1];

    BlockRegistry reg;
    World world;
    BiomeGenerator gen(SHOT_SEED);
    for (std::int32_t cx = -SHOT_RADIUS; cx <= SHOT_RADIUS; ++cx)
        for (std::int32_t cz = -SHOT_RADIUS; cz <= SHOT_RADIUS; ++cz)
            worldgen::generate_column(world, cx, cz, gen, worldgen::loader_steps());
    for (std::int32_t cx = -SHOT_RADIUS; cx <= SHOT_RADIUS; ++cx)
        for (std::int32_t cz = -SHOT_RADIUS; cz <= SHOT_RADIUS; ++cz) lighting::run_initial_pass_for_column(world, cx, cz, reg);

    auto made = Renderer::new_headless(SHOT_WIDTH, SHOT_HEIGHT, texture_gen::generate_textures());
    if (!made) {
        logger()->error("{}", made.error());
        return 1;
    }
    Renderer& r = **made;
    for (const auto& [key, chunk] : world.chunks) r.upload_chunk(key, mesh::build_chunk_meshes(key, world, reg));

    // Stand above the ground at the south-east edge and look across the land.
    const std::int32_t edge = SHOT_RADIUS * 16 - 8;
    float eye_y = static_cast<float>(std::max(ground_height(world, reg, edge, edge), worldgen::SEA_LEVEL)) + 18.0f;
    auto cam = camera_uniform_for_view({float(edge), eye_y, float(edge)}, 0.785398f, -0.32f, 70,
                                       float(SHOT_WIDTH) / float(SHOT_HEIGHT));
    cam.sun_dir = compute_sun(SHOT_TIME_OF_DAY);
    const float render_distance = SHOT_RADIUS;
    cam.fog = {std::max(render_distance - 2, 1.0f) * 16, render_distance * 16 * 1.6f, 0.75f * std::max(render_distance - 2, 1.0f) * 16,
               0.875f * render_distance * 16 * 1.6f};
    r.write_camera(0, cam);
    float b = cam.sun_dir[3];
    r.clear_color = {0.01f + 0.52f * b, 0.01f + 0.71f * b, 0.05f + 0.85f * b};
    // A failed save has been logged by the renderer.
    return r.render_to_png(path) ? 0 : 1;
}

}  // namespace morvatel
