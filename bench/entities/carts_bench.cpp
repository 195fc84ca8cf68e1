// One cart tick with 200 carts running round a closed loop of track (a third
// of it powered), so every cart moves and looks up track every tick.
#include <benchmark/benchmark.h>

#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

constexpr std::int32_t SIDE = 60;
constexpr std::size_t CARTS = 200;

// The loop's cells in running order.
std::vector<CartCell> ring() {
    std::vector<CartCell> out;
    for (std::int32_t x = 0; x < SIDE; ++x) out.push_back({x, 64, 0});
    for (std::int32_t z = 1; z < SIDE; ++z) out.push_back({SIDE - 1, 64, z});
    for (std::int32_t x = SIDE - 2; x >= 0; --x) out.push_back({x, 64, SIDE - 1});
    for (std::int32_t z = SIDE - 2; z >= 1; --z) out.push_back({0, 64, z});
    return out;
}

void BM_TickCarts200OnALoop(benchmark::State& state) {
    World world;
    EntityStore store;
    const auto cells = ring();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        world.set_block(cells[i][0], cells[i][1], cells[i][2], block::TRACK);
        if (i % 3 == 0) world.set_meta({cells[i][0], cells[i][1], cells[i][2]}, 0x08);
    }
    for (std::size_t i = 0; i < CARTS; ++i) {
        Entity e = cart::spawn_cart_with_hull(store, cells[i + 1], Hull::Wood);
        CartData& c = *store.get<CartData>(e);
        c.came_from = cells[i];
        c.speed = cart::DISPATCH_SPEED;
    }
    for (auto _ : state) {
        cart::tick_carts(store, world);
        benchmark::ClobberMemory();
    }
    std::size_t moving = 0;
    store.each<const CartData>([&](Entity, const CartData& c) { moving += c.speed > 0 ? 1 : 0; });
    state.counters["moving"] = static_cast<double>(moving);
}
BENCHMARK(BM_TickCarts200OnALoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
