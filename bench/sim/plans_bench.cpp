// Goals: the building phase with ten sites of 32,768 cells under 0.5 ms a
// tick; a 32,768-cell guide checked and counted for its panel under 1 ms a
// frame; print development over 10,000 laid sheets, none latent, under 20 µs.
#include <benchmark/benchmark.h>

#include "sim/plans/latent_print.hpp"
#include "sim/plans/plan_build.hpp"
#include "sim/plans/plan_placement.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// Fills a 32-cube, 32,768 cells, with two materials split by x. The 11 slices where x is a
// multiple of 3 are stone (11,264 cells) and the other 21 are planks (21,504).
PlanData cube_plan() {
    std::vector<CapturedCell> cells;
    for (std::uint8_t y = 0; y < 32; ++y)
        for (std::uint8_t x = 0; x < 32; ++x)
            for (std::uint8_t z = 0; z < 32; ++z)
                cells.push_back({x, y, z, static_cast<std::uint16_t>(x % 3 == 0 ? block::STONE : block::OAK_PLANKS)});
    return PlanData::from_imported("Cube", 32, 32, 32, std::move(cells));
}

void BM_BuildingPhaseTenFullSites(benchmark::State& state) {
    World world;
    const PlanData plan = cube_plan();
    for (int i = 0; i < 10; ++i) {
        ConstructionAnchorData a;
        a.plan = plan;
        // Origins 40 apart leave a gap of 8 between cubes 32 wide, so no two sites claim the same
        // cell.
        a.origin = {i * 40, 64, 0};
        a.skip_materials = true;
        world.construction_anchors.emplace(a.origin, std::move(a));
    }
    std::vector<BlockChange> edits;
    (void)plan::run_building_phase(world, edits);  // each site orders its cells once
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so after the first rounds the loop measures the
        // phase rather than allocation.
        edits.clear();
        benchmark::DoNotOptimize(plan::run_building_phase(world, edits));
    }
}
// The sites carry their progress from one call to the next. A fixed count makes each run cover the
// same stretch of that work, instead of one that depends on how fast the machine is.
BENCHMARK(BM_BuildingPhaseTenFullSites)->Iterations(4000)->Unit(benchmark::kMicrosecond);

void BM_GuideVerifyAndPanelCounts(benchmark::State& state) {
    World world;
    const PlanData plan = cube_plan();
    const build_guide::BuildGuide guide = plan::guide_at(plan, {0, 63, 0}, 0);
    // One layer of 1,024 stone blocks gives the checks filled cells as well as empty ones. Laid
    // over a plan layer with no shift or turn in x, 352 would match and 672 would hold stone where
    // planks belong.
    for (std::int32_t x = 0; x < 32; ++x)
        for (std::int32_t z = 0; z < 32; ++z) world.set_block(x, 64, z, block::STONE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_guide::verify(guide.cells, guide.origin, world));
        benchmark::DoNotOptimize(build_guide::panel_counts(guide, world));
        benchmark::DoNotOptimize(build_guide::remaining_materials(guide.cells, guide.origin, world));
    }
}
BENCHMARK(BM_GuideVerifyAndPanelCounts)->Unit(benchmark::kMicrosecond);

void BM_DevelopTenThousandSheetsNoneLatent(benchmark::State& state) {
    World world;
    // A 100 by 100 square of sheets, one to a position: i = 250 goes to x 50, z 2.
    for (std::int32_t i = 0; i < 10000; ++i)
        world.set_face_attachment({i % 100, 64, i / 100}, FACE_TOP, FaceAttachment::blueprint(PlanData::debug_3x3_stone()));
    for (auto _ : state) benchmark::DoNotOptimize(latent_print::tick_develop(world, 12000));
}
BENCHMARK(BM_DevelopTenThousandSheetsNoneLatent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel

