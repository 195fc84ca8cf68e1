// Goals: a gem-vein membership test at its worst (833 candidate origins at
// y 1) under 0.5 ms a call; the market hub directory over a world of 2,000
// vendors under 0.2 ms a frame.
#include <benchmark/benchmark.h>

#include "sim/economy/market_hubs.hpp"
#include "sim/state/proof_of_play.hpp"

namespace morvatel {
namespace {

void BM_VeinMembershipWorstCase(benchmark::State& state) {
    const Mac32 key = proof_of_play::derive_alpha_pop_secret(12345);
    std::int32_t x = 0;
    for (auto _ : state) {
        // A fresh column each call, so no result is reused.
        benchmark::DoNotOptimize(proof_of_play::block_is_vein_member(key, 12345, 0, x, 1, x * 7));
        ++x;
    }
}
BENCHMARK(BM_VeinMembershipWorstCase)->Unit(benchmark::kMicrosecond);

void BM_HubDirectoryTwoThousandVendors(benchmark::State& state) {
    World world;
    BlockRegistry names;
    for (int i = 0; i < 2000; ++i) {
        VendorData v;
        v.owner = VendorOwner::local(static_cast<std::uint64_t>(i % 4));
        v.goods = ItemStack{Item::block(static_cast<std::uint16_t>(1 + i % 20)), 5};
        v.price = static_cast<std::uint32_t>(i);
        v.stock = 5;
        world.insert_vendor({(i % 100) * 3 - 150, 64, (i / 100) * 3 - 30}, v);
    }
    const MarketHubData hub{HubOwner::local(0), {0, 64, 0}, 32};
    for (auto _ : state) benchmark::DoNotOptimize(market_hub::vendors_in_hub(hub, world, names));
}
BENCHMARK(BM_HubDirectoryTwoThousandVendors)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
