/*
 * Times the block simulation steps on their own: falling blocks, fluids and leaf decay on a built
 * scene, and growth on generated columns. These steps alter the world they run on, so each
 * benchmark keeps an unchanged copy and assigns it back with the timer paused. Every iteration
 * therefore starts from the same blocks, and the copying is not counted.
 */
#include <benchmark/benchmark.h>

#include "sim/blocks/living.hpp"
#include "sim/step/phases.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// A stone floor over 9 x 9 columns with a drained 100 x 100 lake on it and
// 200 loose leaves due to vanish, four players standing around.
struct BlockStepScene {
    World world;
    WaterSystem water;
    LeafDecaySystem leaves;
    std::vector<std::array<float, 3>> players{{10.5f, 62.0f, 10.5f}, {-20.5f, 62.0f, 30.5f},
                                              {40.5f, 62.0f, -5.5f}, {60.5f, 62.0f, 60.5f}};
    BlockStepScene() {
        for (std::int32_t cx = -4; cx <= 4; ++cx)
            for (std::int32_t cz = -4; cz <= 4; ++cz) {
                world.mark_column_loaded(cx, cz);
                for (std::int32_t cy = 0; cy < 6; ++cy) {
                    Chunk& c = world.chunk_or_create({cx, cy, cz});
                    // Three sections of 16 blocks fill y 0 to 47, so the lake set at y 48 lies
                    // directly on the stone.
                    if (cy < 3) c.blocks.fill(block::STONE);
                    c.light.fill(0xF0);
                }
            }
        for (std::int32_t x = -50; x < 50; ++x)
            for (std::int32_t z = -50; z < 50; ++z) world.set_block(x, 48, z, block::WATER);
        // remove_source is given only a position, not the world, so the water blocks placed above
        // are still there when the timed fluid step begins.
        for (std::int32_t x = -50; x < 50; ++x)
            for (std::int32_t z = -50; z < 50; ++z) water.remove_source({x, 48, z});
        for (std::int32_t i = 0; i < 200; ++i) {
            // Rows of 20 leaves, 3 blocks apart so that none touch: leaf 45 is at x = -45, z =
            // -54.
            BlockPos p{-60 + (i % 20) * 3, 70, -60 + (i / 20) * 3};
            world.set_block(p.x, p.y, p.z, block::OAK_LEAVES);
            // Each position goes into both the list and the set, so the two agree when the step
            // starts.
            leaves.vanish_list.push_back({p, 1});
            leaves.vanish_set.insert(p);
        }
    }
};

void BM_BlockStep(benchmark::State& state) {
    const BlockStepScene scene;
    SimState sim;
    for (auto _ : state) {
        state.PauseTiming();
        // Only these three parts are restored; the rest of sim carries over between iterations.
        sim.world = scene.world;
        sim.water = scene.water;
        sim.leaf_decay = scene.leaves;
        state.ResumeTiming();
        benchmark::DoNotOptimize(sim::run_falling_blocks(sim, scene.players));
        benchmark::DoNotOptimize(sim::run_fluids(sim));
        benchmark::DoNotOptimize(sim::run_leaf_decay(sim));
    }
}
BENCHMARK(BM_BlockStep)->Unit(benchmark::kMillisecond);

// The growth tick at tick 200 over a render distance of 8 (17 x 17 generated
// columns) with a field of wheat and a row of saplings.
void BM_GrowthTick(benchmark::State& state) {
    SimState sim;
    for (ColumnKey c : sim::columns_around({0, 0}, 8)) sim::load_column(sim, c);
    // Searches downwards from y 94 for the first block that is not air, whatever it is, and gives
    // 0 if the column is empty. Planting one above the result thus stays between y 1 and 95.
    auto top = [&](std::int32_t x, std::int32_t z) {
        for (std::int32_t y = 94; y > 0; --y)
            if (sim.world.get_block(x, y, z) != block::AIR) return y;
        return 0;
    };
    for (std::int32_t x = 0; x < 16; ++x)
        for (std::int32_t z = 0; z < 16; ++z) {
            std::int32_t y = top(x, z) + 1;
            // Saplings form diagonals where x + z is a multiple of 7: (3, 4) gets one, (3, 5) gets
            // wheat.
            sim.world.set_block(x, y, z, (x + z) % 7 == 0 ? block::SAPLING_OAK : block::WHEAT_STAGE_0);
        }
    // Copied after planting, so each restore brings back the wheat at its first stage.
    const World fresh = sim.world;
    sim.clock.tick_count = 200;
    for (auto _ : state) {
        state.PauseTiming();
        sim.world = fresh;
        state.ResumeTiming();
        benchmark::DoNotOptimize(sim::run_growth(sim));
    }
}
BENCHMARK(BM_GrowthTick)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel
