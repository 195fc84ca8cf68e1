// Re-applying designs in a loaded world: the render set resolved, its layers
// given, the micro models refilled and the block textures uploaded again.
// The re-meshing it queues is spread over later frames and left out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/design_actions.hpp"
#include "app/game_state.hpp"
#include "common/process_settings.hpp"
#include "render/screenshot.hpp"
#include "world/designs.hpp"

namespace morvatel {
namespace {

// A profile and worlds folder of its own while the benchmark runs.
struct Folder {
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvatel-bench-designs-" + std::to_string(::getpid()));
    Folder() {
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    ~Folder() {
        std::filesystem::current_path(old_cwd);
        unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// 64 blocks the player has painted, each with a few designs, one worn.
OverrideSet wardrobe() {
    OverrideSet s;
    for (std::uint16_t b = 1; b <= 64; ++b) {
        DesignLibrary lib;
        for (std::uint32_t i = 0; i < 4; ++i) {
            NamedDesign d;
            d.faces = AuthoredFaces::solid(0xff000000u | (std::uint32_t{b} << 8) | i);
            for (std::size_t px = 0; px < 1024; px += 4) d.faces->faces[0][px] = static_cast<std::uint8_t>(px + b);
            lib.push_design(std::move(d));
        }
        s.block_designs.emplace_back(b, std::move(lib));
    }
    return s;
}

void BM_ReapplyOverridesRenderDistance8(benchmark::State& state) {
    Folder folder;
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 8;
    gs->begin_load();
    while (gs->step_load(64) > 0) {
    }
    // The renderer comes after loading: uploading every mesh to a software
    // device is not what is measured.
    auto made = Renderer::new_headless(64, 64, flat_block_layers(gs->sim.registry));
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    gs->renderer = std::move(*made);
    gs->sim.world.adopted_overrides.set = wardrobe();
    gs->sim.world.adopted_overrides.rebuild_layers(FIRST_DESIGN_LAYER);
    for (auto _ : state) {
        design_actions::reapply_overrides(*gs);
        state.PauseTiming();
        gs->streaming.remesh_chunks.clear();
        state.ResumeTiming();
    }
    state.counters["design_layers"] = static_cast<double>(gs->sim.world.overrides.pixels.size());
    state.counters["columns"] = static_cast<double>(gs->sim.world.loaded_columns.size());
}
BENCHMARK(BM_ReapplyOverridesRenderDistance8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvatel
