// Load tool: a hosted server on a loopback port, over WebSocket or QUIC,
// driven at 20 ticks a second on this thread, and N bot players that join as
// guests, walk, and edit blocks. Reports what each bot receives and the tick times.
//
//   morvatel-loadtest [bots=64] [seconds=20] [ws|quic]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/protocol.hpp"
#include "net/quic_transport.hpp"
#include "net/ws_transport.hpp"
#include "server/hosted_server.hpp"
#include "common/process_settings.hpp"

using namespace morvatel;
using Clock = std::chrono::steady_clock;

namespace {

struct Bot {
    std::unique_ptr<ClientTransport> transport;
    std::uint64_t sequence = 0;
    std::uint64_t updates = 0;
    std::uint64_t bytes = 0;
    bool joined = false;
    float x = 0, y = 80, z = 0;
};

void bot_loop(std::vector<Bot>& bots, std::atomic<bool>& running, std::atomic<bool>& measuring) {
    auto next = Clock::now();
    std::uint64_t step = 0;
    while (running) {
        for (std::size_t i = 0; i < bots.size(); ++i) {
            Bot& b = bots[i];
            while (auto m = b.transport->try_recv_from_server()) {
                if (m->empty()) continue;
                auto type = static_cast<PacketType>((*m)[0]);
                if (type == PacketType::JoinAccept) b.joined = true;
                if (type == PacketType::Ping) b.transport->send_to_server(single_byte_message(PacketType::Pong));
                if (measuring) {
                    b.bytes += m->size();
                    if (type == PacketType::StateUpdate) ++b.updates;
                }
            }
            if (!b.joined) continue;
            InputPacket in;
            in.sequence = ++b.sequence;
            in.move_forward = 1;
            in.yaw = static_cast<float>(i) * 0.1f + static_cast<float>(step) * 0.01f;
            in.x = b.x;
            in.y = b.y;
            in.z = b.z;
            if (step % 10 == i % 10)
                in.block_edits.push_back(BlockChange{static_cast<std::int32_t>(i % 8), 70,
                                                     static_cast<std::int32_t>(i / 8), 0, 0});
            b.transport->send_to_server(serialize_packet(PacketType::Input, in));
        }
        ++step;
        next += std::chrono::milliseconds(50);
        std::this_thread::sleep_until(next);
    }
}

// A UDP port nobody holds on loopback right now.
std::uint16_t free_udp_port() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t bot_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string carrier = argc > 3 ? argv[3] : "ws";
    if (carrier != "ws" && carrier != "quic") {
        std::fprintf(stderr, "usage: morvatel-loadtest [bots] [seconds] [ws|quic]\n");
        return 2;
    }
    const bool quic = carrier == "quic";
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-loadtest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    set_process_settings(settings_from_environment());

    auto started = HostedServer::start(0, "load", 7, bot_count, !quic, quic ? free_udp_port() : 0, 4);
    if (!started) {
        std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
        return 1;
    }
    HostedServer& hs = **started;
    // Bots are guests, and a load run announces nothing on the network.
    hs.require_signin = false;
    hs.broadcaster.reset();
    while (hs.accept_shared->bound_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string port = std::to_string(hs.accept_shared->bound_port.load());
    std::string url = quic ? "127.0.0.1:" + port : "ws://127.0.0.1:" + port + "/ws";

    std::vector<Bot> bots(bot_count);
    for (auto& b : bots) {
        if (quic) {
            auto t = connect_quic(url);
            if (!t) {
                std::fprintf(stderr, "connect failed: %s\n", t.error().c_str());
                return 1;
            }
            b.transport = std::move(*t);
        } else {
            auto t = connect_ws(url);
            if (!t) {
                std::fprintf(stderr, "connect failed: %s\n", t.error().c_str());
                return 1;
            }
            b.transport = std::move(*t);
        }
        JoinRequestPacket req;
        req.name = "bot";
        b.transport->send_to_server(serialize_packet(PacketType::JoinRequest, req));
    }
    std::atomic<bool> running{true}, measuring{false};
    std::thread driver(bot_loop, std::ref(bots), std::ref(running), std::ref(measuring));

    // Warm up until every bot has joined, then measure.
    std::vector<double> tick_ms;
    auto next = Clock::now();
    auto warm_end = Clock::now() + std::chrono::seconds(10);
    Clock::time_point measure_start{};
    while (true) {
        auto now = Clock::now();
        if (now >= next) {
            auto t0 = Clock::now();
            hs.tick();
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (measuring) tick_ms.push_back(ms);
            next += std::chrono::milliseconds(50);
            if (next < now) next = now + std::chrono::milliseconds(50);
        }
        if (!measuring) {
            std::size_t joined = std::count_if(hs.sessions.begin(), hs.sessions.end(),
                                               [](const PlayerSession& s) { return s.serving(); });
            if (joined == bot_count || now > warm_end) {
                measuring = true;
                measure_start = now;
            }
        } else if (now - measure_start >= std::chrono::seconds(seconds)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - measure_start).count();
    running = false;
    driver.join();

    std::size_t joined = std::count_if(hs.sessions.begin(), hs.sessions.end(),
                                       [](const PlayerSession& s) { return s.serving(); });
    std::uint64_t min_updates = UINT64_MAX, total_updates = 0, total_bytes = 0;
    for (auto& b : bots) {
        min_updates = std::min(min_updates, b.updates);
        total_updates += b.updates;
        total_bytes += b.bytes;
    }
    std::sort(tick_ms.begin(), tick_ms.end());
    auto pct = [&](double p) {
        return tick_ms.empty() ? 0.0 : tick_ms[std::min(tick_ms.size() - 1, static_cast<std::size_t>(p * tick_ms.size()))];
    };
    std::printf("transport              : %s\n", quic ? "QUIC" : "WebSocket");
    std::printf("bots joined            : %zu / %zu\n", joined, bot_count);
    std::printf("server ticks/s         : %.2f\n", static_cast<double>(tick_ms.size()) / elapsed);
    std::printf("state updates/s per bot: mean %.2f, min %.2f\n",
                static_cast<double>(total_updates) / static_cast<double>(bot_count) / elapsed,
                static_cast<double>(min_updates) / elapsed);
    std::printf("bytes/s per player     : %.0f\n", static_cast<double>(total_bytes) / static_cast<double>(bot_count) / elapsed);
    std::printf("tick ms p50 / p99 / max: %.3f / %.3f / %.3f\n", pct(0.5), pct(0.99), tick_ms.empty() ? 0.0 : tick_ms.back());
    started->reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
