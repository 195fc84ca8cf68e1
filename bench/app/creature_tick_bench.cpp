// One whole desktop tick with 1,000 behaving mobs and 1,000 dropped items on a
// flat 32 x 32 world: generic behaviour, species dispatch, physics, items.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/game_state.hpp"
#include "entities/entity.hpp"
#include "world/block_ids.hpp"

namespace {

using namespace morvatel;

// Fills a small flat world once and then times each GameState::tick() by itself, collecting the
// times in a list so the median and 99th percentile can be reported as counters beside the
// library's own mean. Mobs and items are not reset between iterations, so each tick carries on
// from the state the last one left.
void BM_DesktopTick1000Mobs1000Items(benchmark::State& state) {
    auto gs = GameState::create(nullptr);
    World& w = gs->sim.world;
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
    for (std::int32_t x = -16; x < 16; ++x)
        for (std::int32_t z = -16; z < 16; ++z) w.set_block(x, 63, z, block::STONE);
    gs->players.slots[0].position = {0.5f, 64, 0.5f};
    gs->sim.clock.time_of_day = 6001;
    const MobType kinds[] = {MobType::Cow, MobType::Sheep, MobType::Pig, MobType::Rabbit, MobType::Goat,
                             MobType::Horse, MobType::Brigand, MobType::Chicken};
    for (int i = 0; i < 1000; ++i) {
        // Spreads the spawns over a 31 by 31 grid that stays on the floor, from -14.5 to 15.5. For
        // i = 40, a is -5.5 and b is -13.5; from i = 961 the grid starts over.
        const float a = static_cast<float>(i % 31 - 15) + 0.5f, b = static_cast<float>(i / 31 % 31 - 15) + 0.5f;
        spawn_mob(gs->sim.entities, kinds[i % 8], {a, 64, b});
        spawn_item(gs->sim.entities, {b, 64.5f, a}, {Item::block(block::STONE), 1}, static_cast<std::uint32_t>(i));
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        gs->tick();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        // The index relies on the sort above: 200 samples give 198, a single one 0.
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
BENCHMARK(BM_DesktopTick1000Mobs1000Items)->Unit(benchmark::kMillisecond);

}  // namespace
