// One state update of 64 players and 500 entities from a LAN host to a player
// over QUIC on loopback, end to end: handed to the server transport until the
// client transport gives it back whole.
#include <benchmark/benchmark.h>

#include <thread>

#include "net/protocol.hpp"
#include "net/quic_transport.hpp"

namespace morvatel {
namespace {

Message busy_update() {
    StateUpdatePacket p;
    p.tick = 123456;
    for (std::uint32_t i = 0; i < 64; ++i)
        p.players.push_back(PlayerState{i, 1.0f * i, 70, 2.0f * i, 0.3f, 0.1f, 20, 1, 3, 1, 5, i});
    for (std::uint32_t i = 0; i < 500; ++i)
        p.updates.push_back(EntityUpdate{i, 1.0f * i, 65, 3, 0.25f, static_cast<std::uint8_t>(i % 3)});
    return serialize_packet(PacketType::StateUpdate, p);
}

void BM_QuicStateUpdateEndToEnd(benchmark::State& state) {
    auto shared = std::make_shared<WsAcceptShared>();
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    auto thread = spawn_quic_accept_thread(0, 4, shared, std::move(tx));
    if (!thread) {
        state.SkipWithError(thread.error().c_str());
        return;
    }
    auto client = connect_quic("127.0.0.1:" + std::to_string(shared->bound_port.load()));
    std::unique_ptr<ServerTransport> server;
    if (!client || rx.recv_for(server, std::chrono::seconds(5)) != RecvStatus::Message) {
        state.SkipWithError("no connection");
    } else {
        const Message update = busy_update();
        state.counters["bytes"] = static_cast<double>(update.size());
        for (auto _ : state) {
            server->send_to_client(update);
            std::optional<Message> got;
            while (!(got = (*client)->try_recv_from_server())) std::this_thread::yield();
            benchmark::DoNotOptimize(got->data());
        }
    }
    server.reset();
    client->reset();
    shared->stop = true;
    thread->join();
}
BENCHMARK(BM_QuicStateUpdateEndToEnd)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace morvatel
