/*
 * Times one call of the piston, hopper and dispenser steps over a large loaded area where few
 * cells are machines. Each benchmark builds its own Yard before its loop and keeps it throughout,
 * so setup isn't timed and no step sees another's changes.
 */
#include <benchmark/benchmark.h>

#include "worldgen/dispensers.hpp"
#include "worldgen/hoppers.hpp"
#include "worldgen/pistons.hpp"

namespace morvatel {
namespace {

// 625 loaded columns of six filled chunks (stone below y 64, air above) with
// a few dozen pistons, hoppers and dispensers, none powered. Goal: under
// 0.5 ms a call.
struct Yard {
    World w;
    Yard() {
        for (std::int32_t cx = 0; cx < 25; ++cx)
            for (std::int32_t cz = 0; cz < 25; ++cz) {
                w.mark_column_loaded(cx, cz);
                for (std::int32_t cy = 0; cy < 6; ++cy) {
                    Chunk& c = w.chunk_or_create({cx, cy, cz});
                    // Four chunks of 16 make the stone reach y 63. The two above are created but
                    // left as air, giving 3,750 chunks in all.
                    if (cy < 4) c.blocks.fill(1);
                }
            }
        for (int i = 0; i < 40; ++i) {
            // The last group, i = 39, reaches x 356 and z 273, inside the 400 by 400 loaded
            // blocks.
            BlockPos p{i * 9, 70, i * 7};
            // Odd i gives a plain piston and even i a sticky one, 20 of each.
            w.set_block(p.x, p.y, p.z, i % 2 ? piston::PISTON : piston::STICKY_PISTON);
            BlockPos h{i * 9 + 3, 70, i * 7};
            w.set_block(h.x, h.y, h.z, hopper::HOPPER);
            w.insert_chest({h.x, h.y + 1, h.z}, ChestData::for_tier(ChestTier::Basic));
            BlockPos d{i * 9 + 5, 70, i * 7};
            w.set_block(d.x, d.y, d.z, dispenser::DISPENSER);
            w.insert_dispenser(d, DispenserData{});
        }
    }
};

void BM_PistonStep(benchmark::State& state) {
    Yard y;
    for (auto _ : state) benchmark::DoNotOptimize(piston::tick_pistons(y.w));
}
BENCHMARK(BM_PistonStep)->Unit(benchmark::kMicrosecond);

void BM_HopperTransfers(benchmark::State& state) {
    Yard y;
    for (auto _ : state) benchmark::DoNotOptimize(hopper::collect_hopper_transfers(y.w));
}
BENCHMARK(BM_HopperTransfers)->Unit(benchmark::kMicrosecond);

void BM_DispenserStep(benchmark::State& state) {
    Yard y;
    for (auto _ : state) benchmark::DoNotOptimize(dispenser::tick_dispensers(y.w));
}
BENCHMARK(BM_DispenserStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
