// Goal: a frame with 100 exhibits, 50 of them standing, turned toward the
// viewer and drawn in under 0.5 ms of CPU time.
#include <benchmark/benchmark.h>

#include <ctime>

#include "app/exhibit_pictures.hpp"
#include "render/renderer.hpp"
#include "render/screenshot.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

// Measures the processor time of turning and rendering a fixed set of exhibits, not the time on
// the wall. The clock read here counts the work of all the process's threads and stands still
// while they wait. The benchmark builds the quads and camera once, then hands the difference of
// two readings to SetIterationTime, which UseManualTime makes the reported figure.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_HundredExhibitsFrame(benchmark::State& state) {
    const BlockRegistry blocks;
    auto made = Renderer::new_headless(64, 32, flat_block_layers(blocks));
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    Renderer& r = **made;
    std::vector<Exhibit> list(100);
    for (std::size_t i = 0; i < list.size(); ++i) {
        Exhibit& e = list[i];
        // A 10 by 10 grid with a spacing of 3: exhibit 37 stands at x = 21, z = 9.
        e.x = static_cast<std::int32_t>(i % 10) * 3;
        e.y = 80;
        e.z = static_cast<std::int32_t>(i / 10) * 3;
        e.image_ref = "p.png";
        e.width = 2;
        e.height = 1.5f;
        e.presentation = i % 2 ? Presentation::Standing : Presentation::Wall;
    }
    exhibit_pictures::build_quads(r, list, {});
    r.write_camera(0, fixed_shot_camera({-5, 82, -5}, {15, 80, 15}));
    float step = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        step += 0.1f;
        // Only the point the billboards turn to moves along x; the camera written above stays
        // where it is.
        r.reorient_billboards({-5 + step, 81.6f, -5});
        (void)r.render({{0, 0, 64, 32, 0}});
        state.SetIterationTime(cpu_seconds() - start);
    }
}
BENCHMARK(BM_HundredExhibitsFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel
