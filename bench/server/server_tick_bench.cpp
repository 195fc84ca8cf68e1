// One hosted-server tick: 8 idle joined players over a loaded world, and a
// crowd of 64 or 256 standing together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "server/hosted_server.hpp"
#include "common/process_settings.hpp"

namespace morvatel {
namespace {

// A hosted server with `players` joined over in-process carriers, all at the
// spawn point: every update names every other player, the worst case of the records.
void run_hosted_tick(benchmark::State& state, std::size_t players, std::uint32_t render_distance) {
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-bench-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    set_process_settings(settings_from_environment());
    keep_freed_pages();  // as the dedicated server does
    auto started = HostedServer::start(0, "bench", 42, players, true, 0, render_distance);
    if (!started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    auto& hs = **started;
    // Replaces the queue from which the endpoint takes new connections, so the server halves sent
    // through `tx` arrive as if accepted from a listener.
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    hs.endpoint.new_transports = std::move(rx);
    std::vector<ChannelClientTransport> clients;
    for (std::size_t i = 0; i < players; ++i) {
        auto pair = make_channel_pair();
        tx.send(std::move(pair.server));
        clients.push_back(std::move(pair.client));
    }
    // The joining takes two ticks in this order: this one picks up the transports, the next one
    // handles the join requests sent in between. Both run before the timed loop.
    hs.tick();
    for (auto& c : clients) {
        JoinRequestPacket req;
        req.name = "p";
        c.send_to_server(serialize_packet(PacketType::JoinRequest, req));
    }
    hs.tick();
    // The clients never answer anything in the timed loop, so the usual timeout could drop them
    // during a long run.
    hs.sessions.silence_timeout = std::chrono::hours(1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        hs.tick();
        // Draining is part of the timed work; without it the clients' queues would grow with every
        // iteration.
        for (auto& c : clients)
            while (auto m = c.try_recv_from_server()) bytes += m->size();
    }
    state.counters["columns"] = static_cast<double>(hs.server.sim.world.loaded_columns.size());
    state.counters["joined"] = static_cast<double>(std::count_if(hs.sessions.table.begin(), hs.sessions.table.end(),
                                                                 [](const PlayerSession& s) { return s.serving(); }));
    // 80,000 bytes over 8 players and 100 iterations give 100. Replies to the joins still queued
    // when the loop starts are included.
    state.counters["bytes_per_player_tick"] =
        static_cast<double>(bytes) / static_cast<double>(players) / static_cast<double>(state.iterations());
    started->reset();
    std::filesystem::remove_all(dir);
}

// The argument is the render distance; the crowd benchmark below fixes that at 4 and varies the
// number of players instead.
void BM_HostedTickEightIdlePlayers(benchmark::State& state) {
    run_hosted_tick(state, 8, static_cast<std::uint32_t>(state.range(0)));
}
BENCHMARK(BM_HostedTickEightIdlePlayers)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_HostedTickCrowd(benchmark::State& state) {
    run_hosted_tick(state, static_cast<std::size_t>(state.range(0)), 4);
}
BENCHMARK(BM_HostedTickCrowd)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel
