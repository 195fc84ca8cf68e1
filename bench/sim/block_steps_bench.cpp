// Goals: one block step over 1,000 furnaces, campfires and racks under
// 0.5 ms; autocollect with 50 diamond chests and 10,000 dropped items
// (part of a tick with carts that must stay under 1 ms).
#include <benchmark/benchmark.h>

#include "entities/entity.hpp"
#include "sim/blocks/block_steps.hpp"
#include "sim/blocks/chest_autocollect.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// Marks columns 0 to columns - 1 on both axes as loaded. At 16 blocks a column, an argument of 4
// covers x and z from 0 to 63, which has to take in the positions filled by the caller.
void loaded_floor(SimState& sim, std::int32_t columns) {
    for (std::int32_t cx = 0; cx < columns; ++cx)
        for (std::int32_t cz = 0; cz < columns; ++cz) sim.world.mark_column_loaded(cx, cz);
}

void BM_BlockStepThousandEach(benchmark::State& state) {
    SimState sim;
    loaded_floor(sim, 4);
    for (int i = 0; i < 1000; ++i) {
        // Rows of 60 along x: i = 999 lands on x 39, z 16, inside the loaded 64 by 64 area.
        const std::int32_t x = i % 60, z = i / 60;
        // The three kinds share x and z but sit two apart in y, so none overwrites another.
        const BlockPos f{x, 62, z}, c{x, 64, z}, r{x, 66, z};
        sim.world.set_block(f.x, f.y, f.z, block::FURNACE);
        FurnaceData fd;
        fd.input = ItemStack{Item::material(MaterialId::RawIron), 64};
        fd.fuel = ItemStack{Item::material(MaterialId::Coal), 64};
        sim.world.insert_furnace(f, fd);
        sim.world.set_block(c.x, c.y, c.z, block::CAMPFIRE);
        CampfireData cd;
        // Close to the 32-bit unsigned ceiling of 4,294,967,295, so the fires have fuel for the
        // whole run.
        cd.fuel_ticks = 4'000'000'000u;
        cd.slots[0] = {MaterialId::RawBeef, 0};
        sim.world.insert_campfire(c, cd);
        DryingRackData rack;
        for (int k = 0; k < 8; ++k) rack.try_place_green();
        sim.world.drying_racks[r] = rack;
    }
    for (auto _ : state) {
        auto a = sim::run_campfires(sim);
        auto b = sim::run_furnaces(sim);
        benchmark::DoNotOptimize(sim::run_drying_racks(sim));
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // The same SimState serves all iterations, so effects left in place would pile up and make
        // later steps dearer than earlier ones.
        sim.effects.clear();
    }
}
BENCHMARK(BM_BlockStepThousandEach)->Unit(benchmark::kMicrosecond);

void BM_AutocollectFiftyChestsTenThousandItems(benchmark::State& state) {
    SimState sim;
    // Chests stand at x 0, 20, ... 980 on z 0, while the items below fill z 10 to 19: item 2500
    // lies at x 500, z 12, twelve blocks from the chest there.
    for (int i = 0; i < 50; ++i) sim.world.insert_chest({i * 20, 64, 0}, ChestData::for_tier(ChestTier::Diamond));
    // Items lie out of reach so every tick sees the same crowd.
    for (int i = 0; i < 10'000; ++i)
        sim.entities.spawn(Position{static_cast<float>(i % 1000), 64.5f, 10.0f + static_cast<float>(i / 1000)},
                           ItemEntity{ItemStack{Item::block(4), 1}});
    for (auto _ : state) benchmark::DoNotOptimize(chest::tick_chest_autocollect(sim.world, sim.entities));
}
BENCHMARK(BM_AutocollectFiftyChestsTenThousandItems)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
