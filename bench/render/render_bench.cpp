// Meshing one terrain section, meshing and uploading a whole view, and one
// headless frame of that view on the software rasteriser.
#include <benchmark/benchmark.h>

#include "render/mesh.hpp"
#include "render/renderer.hpp"
#include "textures/texture_gen.hpp"
#include "world/block.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace {

using namespace morvatel;

constexpr std::uint32_t SEED = 20240611;

struct View {
    BlockRegistry reg;
    World world;
};

// Columns within `radius` of the origin, generated and lit.
View& view(std::int32_t radius) {
    static std::map<std::int32_t, std::unique_ptr<View>> cache;
    auto& v = cache[radius];
    if (!v) {
        v = std::make_unique<View>();
        BiomeGenerator gen(SEED);
        for (std::int32_t x = -radius; x <= radius; ++x)
            for (std::int32_t z = -radius; z <= radius; ++z) worldgen::generate_column(v->world, x, z, gen);
        for (std::int32_t x = -radius; x <= radius; ++x)
            for (std::int32_t z = -radius; z <= radius; ++z) lighting::run_initial_pass_for_column(v->world, x, z, v->reg);
    }
    return *v;
}

void BM_MeshTerrainSection(benchmark::State& state) {
    auto& v = view(1);
    // The section holding the ground surface: the busiest one of a column.
    ChunkKey key{0, worldgen::SEA_LEVEL >> 4, 0};
    std::size_t vertices = 0;
    for (auto _ : state) {
        auto m = mesh::build_chunk_meshes(key, v.world, v.reg);
        vertices = m.opaque_mesh.vertices.size() + m.water_mesh.vertices.size();
        benchmark::DoNotOptimize(m);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_MeshTerrainSection)->Unit(benchmark::kMicrosecond);

void BM_MeshEveryTerrainSection(benchmark::State& state) {
    auto& v = view(1);
    std::vector<ChunkKey> keys;
    for (const auto& [k, c] : v.world.chunks)
        if (k.x == 0 && k.z == 0) keys.push_back(k);
    std::size_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        for (auto k : keys) {
            auto m = mesh::build_chunk_meshes(k, v.world, v.reg);
            vertices += m.opaque_mesh.vertices.size() + m.water_mesh.vertices.size() + m.transparent_mesh.vertices.size();
        }
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    state.counters["sections"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_MeshEveryTerrainSection)->Unit(benchmark::kMicrosecond);

Renderer& renderer() {
    static auto r = Renderer::new_headless(1280, 720, texture_gen::generate_textures());
    if (!r) std::abort();
    return **r;
}

// Render distance 6: 13 x 13 columns.
void BM_MeshAndUploadView(benchmark::State& state) {
    auto& v = view(6);
    auto& r = renderer();
    for (auto _ : state) {
        for (const auto& [k, c] : v.world.chunks) r.upload_chunk(k, mesh::build_chunk_meshes(k, v.world, v.reg));
        (void)r.read_color_target().size();  // waits for the uploads
    }
    state.counters["sections"] = static_cast<double>(v.world.chunks.size());
}
BENCHMARK(BM_MeshAndUploadView)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HeadlessFrame(benchmark::State& state) {
    auto& v = view(6);
    auto& r = renderer();
    if (r.sections.chunk_meshes.empty())
        for (const auto& [k, c] : v.world.chunks) r.upload_chunk(k, mesh::build_chunk_meshes(k, v.world, v.reg));
    auto cam = camera_uniform_for_view({8, 90, 8}, 0.8f, -0.4f, 70, 1280.0f / 720.0f);
    cam.sun_dir = compute_sun(10000);
    r.write_camera(0, cam);
    for (auto _ : state) {
        r.render({{0, 0, 1280, 720, 0}});
        benchmark::DoNotOptimize(r.read_color_target());
    }
    state.counters["drawn"] = r.frame.chunks_drawn;
    state.counters["culled"] = r.frame.chunks_culled;
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
