#include <benchmark/benchmark.h>

#include "app/game_state.hpp"

namespace morvatel {
namespace {

// begin_load to the last column of render distance 8 (289 columns), headless:
// generation, lighting and meshing, without the GPU upload.
void BM_LoadRenderDistance8(benchmark::State& state) {
    for (auto _ : state) {
        auto gs = GameState::create(nullptr);
        gs->settings.render_distance = 8;
        GameState* g = gs.get();
        gs->on_chunk_meshed = [g](ChunkKey k) {
            auto m = mesh::build_chunk_meshes(k, g->sim.world, g->sim.registry);
            benchmark::DoNotOptimize(m);
        };
        gs->begin_load();
        while (gs->step_load(64) > 0) {
        }
        benchmark::DoNotOptimize(gs->sim.world.loaded_columns.size());
    }
}
BENCHMARK(BM_LoadRenderDistance8)->Unit(benchmark::kMillisecond)->Iterations(3);

// One tick of an idle loaded world at render distance 10.
void BM_IdleTickRenderDistance10(benchmark::State& state) {
    auto gs = GameState::create(nullptr);
    gs->settings.render_distance = 10;
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    for (auto _ : state) gs->tick();
}
BENCHMARK(BM_IdleTickRenderDistance10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
