#include <benchmark/benchmark.h>

#include "worldgen/power.hpp"

namespace morvatel {
namespace {

// A settled network: 1,000 devices (levers, lamps, gates and plates with
// nobody on them) and nothing queued. Goal: under 0.2 ms a tick.
void BM_PowerTickIdleDevices(benchmark::State& state) {
    World w;
    for (std::int32_t cx = 0; cx < 8; ++cx)
        for (std::int32_t cz = 0; cz < 8; ++cz) w.mark_column_loaded(cx, cz);
    const std::uint16_t kinds[] = {power::LEVER, power::LAMP, power::LOGIC_GATE, power::PRESSURE_PLATE};
    for (int i = 0; i < 1000; ++i) {
        BlockPos p{(i % 40) * 3, 30 + (i / 1600), ((i / 40) % 40) * 3};
        std::uint16_t id = kinds[i % 4];
        w.set_block(p.x, p.y, p.z, id);
        w.insert_power_device(p, PowerDeviceData{.kind = power::device_kind_for(id), .facing = Facing::North});
        w.mark_dirty(p);
    }
    std::vector<std::array<float, 3>> bodies{{500.5f, 70.0f, 500.5f}};
    std::uint64_t now = 0;
    for (int i = 0; i < 4; ++i) power::power_tick(w, ++now, bodies);
    for (auto _ : state) benchmark::DoNotOptimize(power::power_tick(w, ++now, bodies));
}
BENCHMARK(BM_PowerTickIdleDevices)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel

