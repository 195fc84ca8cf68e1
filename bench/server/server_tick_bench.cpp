// One hosted-server tick with 8 idle joined players over a loaded 441-column world.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "server/hosted_server.hpp"
#include "common/process_settings.hpp"

namespace morvatel {
namespace {

void BM_HostedTickEightIdlePlayers(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-bench-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    set_process_settings(settings_from_environment());
    auto started = HostedServer::start(0, "bench", 42, 8, true, 0, static_cast<std::uint32_t>(state.range(0)));
    if (!started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    auto& hs = **started;
    auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
    hs.endpoint.new_transports = std::move(rx);
    std::vector<ChannelClientTransport> clients;
    for (int i = 0; i < 8; ++i) {
        auto pair = make_channel_pair();
        tx.send(std::move(pair.server));
        clients.push_back(std::move(pair.client));
    }
    hs.tick();
    for (auto& c : clients) {
        JoinRequestPacket req;
        req.name = "p";
        c.send_to_server(serialize_packet(PacketType::JoinRequest, req));
    }
    hs.tick();
    hs.sessions.silence_timeout = std::chrono::hours(1);
    for (auto _ : state) {
        hs.tick();
        for (auto& c : clients)
            while (c.try_recv_from_server()) {
            }
    }
    state.counters["columns"] = static_cast<double>(hs.server.sim.world.loaded_columns.size());
    state.counters["joined"] = static_cast<double>(std::count_if(hs.sessions.table.begin(), hs.sessions.table.end(),
                                                                 [](const PlayerSession& s) { return s.serving(); }));
    started->reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HostedTickEightIdlePlayers)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel
