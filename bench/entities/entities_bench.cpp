/*
 * Measures the entity store at three jobs: walking two components over many entities, creating and
 * removing mobs, and a physics tick over a mixed crowd. The walk has a twin over plain arrays with
 * the same count and the same arithmetic, so the gap between the two is the store's own overhead.
 * Each benchmark builds its own store or arrays and shares nothing with the others but that count.
 */
#include <benchmark/benchmark.h>

#include "entities/entity.hpp"
#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

constexpr std::size_t ITERATE_COUNT = 100'000;

void BM_StoreIteratePositionVelocity(benchmark::State& state) {
    EntityStore store;
    for (std::size_t i = 0; i < ITERATE_COUNT; ++i)
        store.spawn(Position{static_cast<float>(i), 0, 0}, Velocity{0.1f, 0.2f, 0.3f});
    for (auto _ : state) {
        store.each<Position, const Velocity>([](Entity, Position& p, const Velocity& v) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        });
        // Makes the compiler treat the written positions as read, so the updates can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ITERATE_COUNT));
}
BENCHMARK(BM_StoreIteratePositionVelocity)->Unit(benchmark::kMicrosecond);

// The yardstick: the same update over plain arrays, behind a call so the
// compiler knows no more about the arrays than it does about the store's.
[[gnu::noinline]] void plain_update(Position* pos, const Velocity* vel, std::size_t n) {
    // Both arrays must hold at least n elements.
    for (std::size_t i = 0; i < n; ++i) {
        pos[i].x += vel[i].x;
        pos[i].y += vel[i].y;
        pos[i].z += vel[i].z;
    }
}

void BM_PlainArraysPositionVelocity(benchmark::State& state) {
    std::vector<Position> pos(ITERATE_COUNT);
    std::vector<Velocity> vel(ITERATE_COUNT, Velocity{0.1f, 0.2f, 0.3f});
    for (auto _ : state) {
        plain_update(pos.data(), vel.data(), ITERATE_COUNT);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ITERATE_COUNT));
}
BENCHMARK(BM_PlainArraysPositionVelocity)->Unit(benchmark::kMicrosecond);

void BM_SpawnDespawnMobs(benchmark::State& state) {
    std::vector<Entity> handles;
    // Reserved once, and clear() keeps the capacity, so growing this list is never part of the
    // timing.
    handles.reserve(10'000);
    for (auto _ : state) {
        // A fresh store each iteration: its construction and destruction are timed too, and the
        // handles are valid for this store alone, which is why they are cleared before the next.
        EntityStore store;
        for (std::uint32_t i = 0; i < 10'000; ++i) {
            auto kind = static_cast<MobType>(i % MOB_TYPE_COUNT);
            // The division is done on integers, so mobs stand in rows of 100: number 1,234 goes to
            // x 34, z 12.
            handles.push_back(spawn_mob(store, kind, {static_cast<float>(i % 100), 70, static_cast<float>(i / 100)}));
        }
        for (Entity e : handles) store.despawn(e);
        handles.clear();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_SpawnDespawnMobs)->Unit(benchmark::kMillisecond);

void BM_PhysicsTick(benchmark::State& state) {
    World world;
    BlockRegistry registry;
    // A floor at y 64 under everything spawned at 65. Mobs reach x 60.5 and z 49.5, and items one
    // further in z, all inside its 64 x 64 cells.
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) world.set_block(x, 64, z, 1);
    EntityStore store;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        float x = static_cast<float>(i % 60) + 1.5f, z = static_cast<float>(i / 60) * 3 + 1.5f;
        spawn_mob(store, static_cast<MobType>(i % MOB_TYPE_COUNT), {x, 65, z});
        spawn_item(store, {x, 65, z + 1}, ItemStack{Item::block(1), 1}, i * 7919u);
    }
    // The store is not reset between ticks, so each one starts from where the last left the
    // entities.
    for (auto _ : state) tick_entities(store, world, registry);
    // 1,000 mobs and 1,000 items are ticked each time.
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_PhysicsTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
