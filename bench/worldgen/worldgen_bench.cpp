#include <benchmark/benchmark.h>

#include "world/block.hpp"
#include "world/lighting.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel {
namespace {

// One normal column (16 x 96 x 16) generated with trees, plants, ravines and
// mineshafts and lit, single-threaded, as the loader does it. Each iteration
// takes a fresh column so nothing is reused. Goal: under 2 ms.
void BM_GenerateAndLightColumn(benchmark::State& state) {
    BiomeGenerator gen(42);
    BlockRegistry reg;
    World world;
    std::int32_t i = 0;
    for (auto _ : state) {
        std::int32_t cx = i % 64, cz = i / 64;
        ++i;
        worldgen::generate_column(world, cx, cz, gen, worldgen::loader_steps());
        lighting::run_initial_pass_for_column(world, cx, cz, reg);
        // About the chunks of a 17 x 17-column view; beyond that the world is
        // emptied outside the timing, as a loader would unload far columns.
        if (world.chunks.size() > 1500) {
            state.PauseTiming();
            world.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 16 * 96 * 16, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateAndLightColumn)->Unit(benchmark::kMillisecond);

// Argument 0: terrain alone; 1: with the loader's steps.
void BM_GenerateColumn(benchmark::State& state) {
    BiomeGenerator gen(42);
    const worldgen::ColumnSteps none;
    const auto& steps = state.range(0) ? worldgen::loader_steps() : none;
    std::int32_t i = 0;
    for (auto _ : state) {
        World world;
        worldgen::generate_column(world, i % 64, i / 64, gen, steps);
        ++i;
        benchmark::DoNotOptimize(world.chunks.size());
    }
}
BENCHMARK(BM_GenerateColumn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LightColumn(benchmark::State& state) {
    BiomeGenerator gen(42);
    BlockRegistry reg;
    World generated;
    worldgen::generate_column(generated, 0, 0, gen);
    for (auto _ : state) {
        state.PauseTiming();
        World world = generated;
        state.ResumeTiming();
        lighting::run_initial_pass_for_column(world, 0, 0, reg);
    }
}
BENCHMARK(BM_LightColumn)->Unit(benchmark::kMillisecond);

// Digging out and refilling one surface block: each flips opacity, so its
// column's sky is taken back, recomputed and spread again.
void BM_SurfaceBlockChange(benchmark::State& state) {
    BiomeGenerator gen(42);
    BlockRegistry reg;
    World world;
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) worldgen::generate_column(world, cx, cz, gen);
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) lighting::run_initial_pass_for_column(world, cx, cz, reg);
    std::int32_t y = gen.terrain_height(8, 8);
    BlockPos p{8, y, 8};
    std::uint16_t ground = world.get_block(p.x, p.y, p.z);
    for (auto _ : state) {
        world.set_block(p.x, p.y, p.z, 0);
        lighting::update_for_block_change(world, p, ground, 0, reg);
        world.set_block(p.x, p.y, p.z, ground);
        lighting::update_for_block_change(world, p, 0, ground, reg);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SurfaceBlockChange)->Unit(benchmark::kMicrosecond);

void BM_Noise(benchmark::State& state) {
    OpenSimplexNoise n(42);
    double x = 0, acc = 0;
    for (auto _ : state) {
        acc += n.eval2(x, x * 0.7) + n.eval3(x, x * 0.3, x * 0.9);
        x += 0.013;
    }
    benchmark::DoNotOptimize(acc);
}
BENCHMARK(BM_Noise);

}  // namespace
}  // namespace morvatel
