#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "finish_meshing.hpp"
#include "common/process_settings.hpp"
#include "common/worker_pool.hpp"
#include "sim/step/saving.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace test_worlds {
// A worlds folder of its own while the benchmark runs.
struct Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("morvatel-bench-worlds-" + std::to_string(::getpid()));
    Folder() {
        std::filesystem::create_directories(dir);
        setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    ~Folder() {
        unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
}  // namespace test_worlds

// begin_load to the last section of render distance 8 (289 columns) meshed,
// headless: generation, lighting and meshing as the loading screen runs them,
// without the GPU upload. The argument is the number of workers for both
// generation and meshing: 0 is the synchronous path, the other the program's
// default (cores - 1).
void BM_LoadRenderDistance8(benchmark::State& state) {
    WorkerPool pool(static_cast<unsigned>(state.range(0)));
    std::size_t meshed = 0;
    for (auto _ : state) {
        // Making the game (fonts, atlases) and letting it go are not loading.
        state.PauseTiming();
        auto gs = GameState::create(nullptr);
        state.ResumeTiming();
        gs->sim.builds.pool = &pool;
        gs->streaming.meshing = std::make_unique<chunk_meshes::MeshQueue>(pool);
        gs->display.settings.render_distance = 8;
        meshed = 0;
        gs->streaming.on_chunk_uploaded = [&meshed](ChunkKey, const mesh::ChunkMeshes& m) {
            benchmark::DoNotOptimize(m.opaque_mesh.vertices.data());
            ++meshed;
        };
        gs->begin_load();
        while (gs->step_load(16) > 0) gs->pump_meshes(256, 256);
        test::finish_meshing(*gs);
        benchmark::DoNotOptimize(gs->sim.world.loaded_columns.size());
        state.PauseTiming();
        gs.reset();
        state.ResumeTiming();
    }
    state.counters["sections_meshed"] = static_cast<double>(meshed);
}
BENCHMARK(BM_LoadRenderDistance8)
    ->Arg(0)
    ->Arg(configured_worker_count())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Bringing one fresh column into play on the calling thread: the cost the
// tick paid for every column before columns were made on the workers.
void BM_ColumnLoad(benchmark::State& state) {
    WorkerPool pool(0);
    SimState sim;
    sim.builds.pool = &pool;
    std::int32_t x = 0;
    for (auto _ : state) {
        sim::load_column(sim, {x, 0});
        sim::drop_column(sim, {x, 0});
        ++x;
    }
}
BENCHMARK(BM_ColumnLoad)->Unit(benchmark::kMillisecond);

// An edited column streamed out and back in: parked, written by a save, let
// go and read back from the save.
void BM_EditedColumnOutAndIn(benchmark::State& state) {
    test_worlds::Folder folder;
    SimState sim;
    const ColumnKey c{0, 0};
    sim::load_column(sim, c);
    sim.world.place_player_block(8, 90, 8, block::GLASS);
    save::SaveInputs in;
    in.players.emplace_back();
    for (auto _ : state) {
        sim::drop_column(sim, c);
        auto snap = sim::gather_save(sim, save::SaveKind::Main, "bench-stream", in);
        if (!snap || !save::write_save_snapshot(*snap)) {
            state.SkipWithError("save failed");
            break;
        }
        sim::save_written(sim, sim.saves_gathered, save::SaveKind::Main);
        sim::load_column(sim, c);
    }
}
BENCHMARK(BM_EditedColumnOutAndIn)->Unit(benchmark::kMillisecond);

// One tick of an idle loaded world at render distance 10.
void BM_IdleTickRenderDistance10(benchmark::State& state) {
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 10;
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    for (auto _ : state) gs->tick();
}
BENCHMARK(BM_IdleTickRenderDistance10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
