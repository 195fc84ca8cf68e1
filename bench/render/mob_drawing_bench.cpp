// 500 visible mobs in one 1280 x 720 viewport on the software rasteriser:
// building their vertices, and the frame with and without them.
#include <benchmark/benchmark.h>

#include "entities/entity.hpp"
#include "models/entity_vertices.hpp"
#include "render/renderer.hpp"
#include "textures/texture_gen.hpp"

namespace {

using namespace morvatel;

constexpr std::array<float, 3> EYE{0.5f, 65.62f, 30.5f};

EntityStore& herd() {
    static EntityStore store = [] {
        EntityStore s;
        const MobType kinds[] = {MobType::Cow, MobType::Sheep, MobType::Pig, MobType::Horse, MobType::Wolf};
        // A 25 x 20 field ahead of the camera (which looks along -z).
        for (int i = 0; i < 500; ++i) {
            Entity e = spawn_mob(s, kinds[i % 5], {static_cast<float>(i % 25) * 1.5f - 18.0f, 64,
                                                   static_cast<float>(i / 25) * -1.5f + 20.0f});
            s.get<Velocity>(e)->x = 0.05f;  // walking: legs swing
        }
        return s;
    }();
    return store;
}

LightQuery daylight() {
    return [](BlockPos) { return std::pair<std::uint8_t, std::uint8_t>{0, 15}; };
}

void BM_Build500MobVertices(benchmark::State& state) {
    const LightQuery light = daylight();
    std::size_t n = 0;
    std::uint32_t tick = 0;
    for (auto _ : state) {
        auto v = build_entity_model_vertices(herd(), ++tick, EYE, {}, light);
        n = v.size();
        benchmark::DoNotOptimize(v);
    }
    state.counters["vertices"] = static_cast<double>(n);
}
BENCHMARK(BM_Build500MobVertices)->Unit(benchmark::kMicrosecond);

// Arg 0: no mobs; arg 500: the herd.
void BM_FrameWithMobs(benchmark::State& state) {
    static auto made = Renderer::new_headless(1280, 720, texture_gen::generate_textures());
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    Renderer& r = **made;
    r.write_camera(0, camera_uniform_for_view(EYE, 0, -0.2f, 70, 1280.0f / 720.0f));
    const auto verts = state.range(0) ? build_entity_model_vertices(herd(), 0, EYE, {}, daylight()) : std::vector<Vertex>{};
    r.upload_entity_vertices(0, verts);
    for (auto _ : state) {
        r.render({{0, 0, 1280, 720, 0}});
        benchmark::DoNotOptimize(r.read_color_target());
    }
}
BENCHMARK(BM_FrameWithMobs)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
