// The frames right after what used to freeze the game: a longer render
// distance, the switch to Creative, a furnace opened and a pause left, and a
// race started far from its line. Each reports the slowest of the frames that
// follow (whole frames as the game runs them, headless, with every section
// meshed on the workers) as its time, so a spike is not averaged away.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/game_state.hpp"
#include "finish_meshing.hpp"
#include "app/menu_flow.hpp"
#include "app/race_play.hpp"
#include "common/process_settings.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

constexpr int FRAMES_AFTER = 30;

// A worlds folder and a settings file of the benchmark's own.
struct Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("morvatel-bench-frames-" + std::to_string(::getpid()));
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

// A fresh world loaded at render distance 10 and in play, every mesh made.
std::unique_ptr<GameState> loaded_world(const Folder& folder) {
    auto gs = GameState::create(nullptr);
    gs->display.settings_path = folder.dir / "settings.json";
    gs->display.settings.render_distance = 10;
    gs->display.settings.frame_limit = FrameLimit::uncapped();
    // As the game on screen streams: no frame waits for the workers.
    gs->streaming.stream_waits = false;
    gs->streaming.on_chunk_uploaded = [](ChunkKey, const mesh::ChunkMeshes& m) {
        benchmark::DoNotOptimize(m.opaque_mesh.vertices.data());
    };
    gs->begin_load();
    while (gs->step_load(64) > 0) gs->pump_meshes(256, 256);
    test::finish_meshing(*gs);
    gs->mode = PlayingMode{};
    gs->clocks.last_step_at = Clock::now();
    gs->clocks.step_bank = {};
    return gs;
}

double frame_ms(GameState& gs) {
    const auto t0 = std::chrono::steady_clock::now();
    gs.update_and_render();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The slowest of the next frames, in seconds, as the iteration's time.
void report_worst(benchmark::State& state, GameState& gs, double first_ms) {
    double worst = first_ms;
    for (int i = 0; i < FRAMES_AFTER; ++i) worst = std::max(worst, frame_ms(gs));
    state.SetIterationTime(worst / 1000.0);
    state.counters["worst_frame_ms"] = worst;
}

void BM_FramesAfterRenderDistance10To13(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        auto gs = loaded_world(folder);
        for (int i = 0; i < 5; ++i) (void)frame_ms(*gs);
        gs->mode = PausedMode{};
        gs->display.settings.render_distance = 13;
        carry_out_settings(*gs, menu::SettingsPanelResult{.changed = true, .back = true});
        carry_out_pause_action(*gs, menu::pause_code::Resume, pause_inputs(*gs));
        report_worst(state, *gs, 0);
    }
}
BENCHMARK(BM_FramesAfterRenderDistance10To13)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_FramesAfterSwitchToCreative(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        auto gs = loaded_world(folder);
        for (int i = 0; i < 5; ++i) (void)frame_ms(*gs);
        gs->mode = PausedMode{};
        gs->update_and_render();
        carry_out_pause_action(*gs, menu::pause_code::SwitchToCreative, pause_inputs(*gs));
        report_worst(state, *gs, 0);
    }
}
BENCHMARK(BM_FramesAfterSwitchToCreative)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The furnace's panel opens, the game is paused over it and resumed.
void BM_FramesAfterOpeningAFurnace(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        auto gs = loaded_world(folder);
        for (int i = 0; i < 5; ++i) (void)frame_ms(*gs);
        const auto& at = gs->players.slots[0].position;
        const BlockPos cell{static_cast<std::int32_t>(at[0]) + 2, static_cast<std::int32_t>(at[1]),
                            static_cast<std::int32_t>(at[2])};
        gs->sim.world.set_block(cell.x, cell.y, cell.z, block::FURNACE);
        gs->rebuild_chunk_at(cell);
        gs->players.slots[0].furnace_panel = cell;
        const double worst = frame_ms(*gs);
        // The pause menu's own frame is paced as a screen, not timed here.
        gs->mode = PausedMode{};
        gs->update_and_render();
        carry_out_pause_action(*gs, menu::pause_code::Resume, pause_inputs(*gs));
        report_worst(state, *gs, worst);
    }
}
BENCHMARK(BM_FramesAfterOpeningAFurnace)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// A race whose line is far from the loaded world: the start itself, on the
// frame's thread, is the time; the frames until the runner stands on the
// line report their slowest.
void BM_RaceStartFarFromTheLine(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        auto gs = loaded_world(folder);
        // The player went far off: the columns around the start line are dropped.
        gs->players.slots[0].position = {3000.5f, 90.0f, 3000.5f};
        gs->stream_chunks();
        const auto t0 = std::chrono::steady_clock::now();
        race_play::start_trial(*gs, "sprint");
        const double start_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(start_ms / 1000.0);
        state.counters["start_ms"] = start_ms;
        double worst = 0;
        int frames = 0;
        while (gs->trial.start_hold.held && frames++ < 2000) worst = std::max(worst, frame_ms(*gs));
        state.counters["frames_to_the_line"] = frames;
        state.counters["worst_frame_ms"] = worst;
    }
}
BENCHMARK(BM_RaceStartFarFromTheLine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace morvatel
