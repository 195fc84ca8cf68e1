// Ray picks, one body's physics step, and a fluid step over an edited lake.
#include <benchmark/benchmark.h>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/physics.hpp"
#include "world/raycast.hpp"
#include "world/world.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {
namespace {

const BlockRegistry& registry() {
    static const BlockRegistry r;
    return r;
}

World floor_world() {
    World w;
    for (std::int32_t x = -32; x < 32; ++x)
        for (std::int32_t z = -32; z < 32; ++z) w.set_block(x, 10, z, block::STONE);
    return w;
}

// The full reach through air: the longest walk a pick makes.
void BM_CastRay5(benchmark::State& state) {
    World w = floor_world();
    for (auto _ : state) {
        auto hit = cast_ray({0.3f, 12.62f, 0.4f}, {0.6f, 0.1f, -0.79f}, w, registry(), PICK_REACH);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CastRay5);

void BM_PlayerStep(benchmark::State& state) {
    World w = floor_world();
    Player p = Player::spawn_at({0.5f, 11.0f, 0.5f});
    p.on_ground = true;
    PlayerIntent walk;
    walk.movement = {1.0f, 0.4f};
    Camera cam;
    cam.yaw = 0.7f;
    int n = 0;
    for (auto _ : state) {
        p.tick(walk, cam, w, registry(), PlayMode::Survival);
        if (++n == 100) {  // stay on the floor
            n = 0;
            p.position = {0.5f, 11.0f, 0.5f};
        }
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PlayerStep);

struct Lake {
    World world;
    WaterSystem water;
    LavaSystem lava;
};

// A 64x64 lake of still sources walled in on a stone floor, as a load leaves it.
Lake make_lake() {
    Lake l;
    for (std::int32_t cx = -1; cx <= 5; ++cx)
        for (std::int32_t cz = -1; cz <= 4; ++cz) l.world.mark_column_loaded(cx, cz);
    for (std::int32_t x = -1; x <= 80; ++x)
        for (std::int32_t z = -1; z <= 64; ++z) {
            l.world.set_block(x, 19, z, block::STONE);
            bool inside = x >= 0 && x < 64 && z >= 0 && z < 64;
            if (inside) l.world.set_block(x, 20, z, block::WATER);
            else if (x <= 64) l.world.set_block(x, 20, z, block::STONE);
        }
    for (std::int32_t cx = -1; cx <= 5; ++cx)
        for (std::int32_t cz = -1; cz <= 4; ++cz) fluids::register_column(l.water, l.lava, cx, cz, l.world);
    return l;
}

// One fluid step after the wall is broken at one edge and an edge cell is filled in.
void BM_FluidStepEditedLake(benchmark::State& state) {
    const Lake base = make_lake();
    std::size_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Lake l = base;
        BlockPos gap{64, 20, 32}, filled{0, 20, 10};
        l.world.set_block(gap.x, gap.y, gap.z, block::AIR);
        fluids::notify_block_edit(l.water, l.lava, l.world, gap, block::STONE, block::AIR);
        l.world.set_block(filled.x, filled.y, filled.z, block::STONE);
        fluids::notify_block_edit(l.water, l.lava, l.world, filled, block::WATER, block::STONE);
        state.ResumeTiming();
        changed += fluids::tick(l.water, l.lava, l.world).all().size();
    }
    state.counters["changed"] = benchmark::Counter(static_cast<double>(changed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FluidStepEditedLake)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
