// A headless desktop game walking at sprint speed through fresh terrain at
// render distance 10 for 30 s of game time: what the frames and ticks cost
// while columns stream in and their sections are meshed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/game_state.hpp"
#include "finish_meshing.hpp"

namespace morvatel {
namespace {

constexpr float SPRINT_BLOCKS_PER_SECOND = 5.612f;
constexpr int FRAMES_PER_SECOND = 60;
constexpr int FRAMES_PER_TICK = 3;
constexpr int SECONDS = 30;

// The vector is taken by value, so sorting leaves the caller's samples in frame order. The index
// is q times the size, rounded down and held to the last element: with 1,800 frames, q 0.5 reads
// index 900, and q 1.0 gives 1,800, which is held to 1,799, the slowest frame. No samples gives 0.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void BM_SprintThroughFreshTerrain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> ticks, frames, streaming, meshing;
    std::size_t uploaded = 0, columns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto gs = GameState::create(nullptr);
        gs->display.settings.render_distance = 10;
        // The callback counts by reference into the local above, and touching the vertices keeps
        // the mesh from being optimised away.
        gs->streaming.on_chunk_uploaded = [&](ChunkKey, const mesh::ChunkMeshes& m) {
            benchmark::DoNotOptimize(m.opaque_mesh.vertices.data());
            ++uploaded;
        };
        gs->begin_load();
        // The starting area is loaded in steps until none is left, with the clock paused, so the
        // walk begins from a settled world.
        while (gs->step_load(64) > 0) {
        }
        test::finish_meshing(*gs);
        // Reset only after the first area is meshed, so meshes_uploaded counts what the walk
        // itself caused.
        uploaded = 0;
        ticks.clear();
        frames.clear();
        streaming.clear();
        meshing.clear();
        state.ResumeTiming();
        // A fixed step per frame, about 0.094 blocks, rather than one scaled by measured time: a
        // slow machine walks the same 168 blocks in its 1,800 frames as a fast one.
        const float step = SPRINT_BLOCKS_PER_SECOND / FRAMES_PER_SECOND;
        for (int f = 0; f < SECONDS * FRAMES_PER_SECOND; ++f) {
            const auto started = Clock::now();
            // Kept above the ground so the walk never stops at a hill.
            gs->players.slots[0].position[0] += step;
            // Height and velocity are set again each frame, so nothing a tick does to them builds
            // up over the walk.
            gs->players.slots[0].position[1] = 100.0f;
            gs->players.slots[0].velocity = {};
            gs->stream_chunks();
            streaming.push_back(ms(Clock::now() - started));
            // Frames 0, 3, 6 and so on carry a tick, which makes 600 ticks, or 20 for each second
            // of game time. The tick's cost lands in that frame's total too, so one frame sample
            // in three includes it.
            if (f % FRAMES_PER_TICK == 0) {
                const auto t0 = Clock::now();
                gs->tick();
                ticks.push_back(ms(Clock::now() - t0));
            }
            const auto m0 = Clock::now();
            gs->process_dirty_meshes();
            meshing.push_back(ms(Clock::now() - m0));
            // Measured from the start of the frame, so it spans streaming, the tick if there was
            // one, and meshing.
            frames.push_back(ms(Clock::now() - started));
        }
        columns = gs->sim.world.loaded_columns.size();
    }
    state.counters["tick_p50_ms"] = quantile(ticks, 0.5);
    state.counters["tick_p99_ms"] = quantile(ticks, 0.99);
    state.counters["tick_max_ms"] = quantile(ticks, 1.0);
    state.counters["frame_p50_ms"] = quantile(frames, 0.5);
    state.counters["frame_p99_ms"] = quantile(frames, 0.99);
    state.counters["frame_max_ms"] = quantile(frames, 1.0);
    state.counters["stream_p99_ms"] = quantile(streaming, 0.99);
    state.counters["stream_max_ms"] = quantile(streaming, 1.0);
    state.counters["mesh_phase_p99_ms"] = quantile(meshing, 0.99);
    state.counters["mesh_phase_max_ms"] = quantile(meshing, 1.0);
    state.counters["meshes_uploaded"] = static_cast<double>(uploaded);
    state.counters["columns_loaded"] = static_cast<double>(columns);
}
// One iteration is the whole 30 s walk. The sample vectors are cleared at the start of each, so
// the counters describe the last one run.
BENCHMARK(BM_SprintThroughFreshTerrain)->Unit(benchmark::kMillisecond)->Iterations(1);

// Render distance raised from 6 to 12 in play: the frames while the new ring
// streams in and is meshed.
void BM_RenderDistanceRaised(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> frames;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto gs = GameState::create(nullptr);
        gs->display.settings.render_distance = 6;
        gs->streaming.on_chunk_uploaded = [](ChunkKey, const mesh::ChunkMeshes& m) { benchmark::DoNotOptimize(m.opaque_mesh.vertices.data()); };
        gs->begin_load();
        while (gs->step_load(64) > 0) {
        }
        test::finish_meshing(*gs);
        frames.clear();
        state.ResumeTiming();
        // Raised after the clock resumes and the smaller area is fully meshed, so the timed frames
        // hold only the work for the new ring.
        gs->display.settings.render_distance = 12;
        const auto began = Clock::now();
        // The frame cap ends the run if the area never settles; seconds_to_fill is then the time
        // those 20,000 frames took.
        for (int f = 0; f < 20000; ++f) {
            const auto started = Clock::now();
            gs->stream_chunks();
            if (f % FRAMES_PER_TICK == 0) gs->tick();
            gs->process_dirty_meshes();
            frames.push_back(ms(Clock::now() - started));
            // Distance 12 means 12 columns on each side of the player's own, 2 x 12 + 1 = 25 a
            // side and 625 in all. The column count alone could be reached with sections still
            // waiting for a mesh, so meshing must be idle as well.
            if (gs->sim.world.loaded_columns.size() >= 25u * 25u && gs->meshing_idle()) break;
        }
        seconds = std::chrono::duration<double>(Clock::now() - began).count();
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frame_p50_ms"] = quantile(frames, 0.5);
    state.counters["frame_p99_ms"] = quantile(frames, 0.99);
    state.counters["frame_max_ms"] = quantile(frames, 1.0);
    state.counters["seconds_to_fill"] = seconds;
}
BENCHMARK(BM_RenderDistanceRaised)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace morvatel
