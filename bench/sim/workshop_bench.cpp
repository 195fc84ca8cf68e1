// Goals: picking the cell under the crosshair among ten locked blow-ups with
// edit grids under 20 µs; one edit plus the re-bake of the blow-up's display
// under 2 ms.
#include <benchmark/benchmark.h>

#include "render/micro_model.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// Ten locked stone blow-ups in a row along +X, each with a carved grid.
WorkshopProjects ten_locked() {
    WorkshopProjects list;
    for (std::int32_t i = 0; i < 10; ++i) {
        const Cell3 origin{i * 5, 80, 0};
        workshop::note_blow_up_aim(list, origin, origin, block::STONE);
    }
    workshop::tick_blow_ups(list, workshop::GROW_TICKS);
    for (WorkshopProject& p : list.projects) {
        p.edit = EditBuffer::filled(block::STONE);
        for (std::int32_t y = 8; y < 16; ++y) workshop::apply(*p.edit, {3, y, 3}, EditOp::Remove, 0, Symmetry::AllSides);
    }
    return list;
}

void BM_PickAmongTenLockedBlowUps(benchmark::State& state) {
    const WorkshopProjects list = ten_locked();
    // Along the row, so every cage is a candidate and the last one is hit.
    const std::array<float, 3> eye = {-2, 82, 2.1f}, dir = {1, -0.01f, 0.003f};
    for (auto _ : state) benchmark::DoNotOptimize(workshop::pick_locked_cell(list, eye, dir));
}
BENCHMARK(BM_PickAmongTenLockedBlowUps)->Unit(benchmark::kMicrosecond);

void BM_EditAndRebake(benchmark::State& state) {
    WorkshopProjects list = ten_locked();
    const BlockRegistry blocks;
    std::int32_t i = 0;
    for (auto _ : state) {
        const EditOp op = (i++ & 1) ? EditOp::Add : EditOp::Remove;
        workshop::apply(*list.projects[0].edit, {7, 15, 7}, op, block::STONE, list.symmetry);
        benchmark::DoNotOptimize(bake_micro_model(workshop::to_micro_model(*list.projects[0].edit), blocks));
    }
}
BENCHMARK(BM_EditAndRebake)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel

