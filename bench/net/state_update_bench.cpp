// Encode and decode of one state update with 64 players and 500 entities.
#include <benchmark/benchmark.h>

#include "net/protocol.hpp"

namespace morvatel {
namespace {

StateUpdatePacket busy_update() {
    StateUpdatePacket p;
    p.tick = 123456;
    for (std::uint32_t i = 0; i < 64; ++i)
        p.players.push_back(PlayerState{i, 1.0f * i, 70, 2.0f * i, 0.3f, 0.1f, 20, 1, 3, 1, 5, i});
    for (std::uint32_t i = 0; i < 500; ++i) {
        p.spawns.push_back(EntitySpawn{i, static_cast<EntityKind>(i % 32), 1, 2, 3, 0.5f, 10, 0, 0, 0});
        p.updates.push_back(EntityUpdate{i, 1.0f * i, 65, 3, 0.25f, static_cast<std::uint8_t>(i % 3)});
    }
    for (std::int32_t i = 0; i < 40; ++i) p.block_changes.push_back(BlockChange{i, 64, -i, 1, 0});
    for (std::uint32_t i = 0; i < 20; ++i) p.despawned.push_back(1000 + i);
    return p;
}

void BM_EncodeStateUpdate(benchmark::State& state) {
    StateUpdatePacket p = busy_update();
    for (auto _ : state) {
        auto bytes = serialize_packet(PacketType::StateUpdate, p);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_EncodeStateUpdate)->Unit(benchmark::kMicrosecond);

void BM_DecodeStateUpdate(benchmark::State& state) {
    auto bytes = serialize_packet(PacketType::StateUpdate, busy_update());
    state.counters["bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        auto p = decode_body<StateUpdatePacket>(std::span(bytes).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
        benchmark::DoNotOptimize(p->players.data());
    }
}
BENCHMARK(BM_DecodeStateUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel
