// A wardrobe card's portrait on the software rasteriser, redrawn and
// unchanged, and one frame of a paint stroke with its upload.
#include <benchmark/benchmark.h>

#include "models/avatar.hpp"
#include "models/skin_paint.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "textures/texture_gen.hpp"
#include "world/block.hpp"

namespace {

using namespace morvatel;

struct Scene {
    BlockRegistry reg;
    std::unique_ptr<Renderer> r;
    std::vector<Vertex> body;
    Scene() {
        r = std::move(*Renderer::new_headless(64, 64, flat_block_layers(reg)));
        PlayerState s{};
        s.health = 20;
        body = build_player_avatar_vertices_with(s, 0, 7, reg, {}, 0, 1).skin;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_ChangedPortrait(benchmark::State& state) {
    Scene& s = scene();
    const auto skin = texture_gen::default_skin_rgba();
    std::uint64_t stamp = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.r->render_skin_thumbnail(1, skin, ++stamp, s.body));
    s.r->read_skin_thumbnail(1);  // waits for the last one to finish
}
BENCHMARK(BM_ChangedPortrait)->Unit(benchmark::kMillisecond);

void BM_UnchangedPortrait(benchmark::State& state) {
    Scene& s = scene();
    const auto skin = texture_gen::default_skin_rgba();
    s.r->render_skin_thumbnail(2, skin, 7, s.body);
    for (auto _ : state) benchmark::DoNotOptimize(s.r->render_skin_thumbnail(2, skin, 7, s.body));
}
BENCHMARK(BM_UnchangedPortrait)->Unit(benchmark::kNanosecond);

void BM_PaintStrokeStep(benchmark::State& state) {
    Scene& s = scene();
    const auto def = texture_gen::default_skin_rgba();
    SkinPaintSession session;
    session.pixels = def;
    session.mirror = true;
    session.brush = 3;
    session.colour = SkinRgba{200, 30, 30, 255};
    bool active = false;
    for (auto _ : state) {
        skin_paint::stroke_step(session, {3, 5, 0.4f, 0.5f}, active, std::nullopt, def);
        active = true;
        s.r->write_avatar_skin(session.pixels);
    }
}
BENCHMARK(BM_PaintStrokeStep)->Unit(benchmark::kMicrosecond);

}  // namespace

