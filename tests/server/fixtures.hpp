// Shared helpers: a worlds folder of its own per test, a capture of the
// lines one module logs, and a dedicated server on loopback with one joined
// player standing still.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "loopback_port.hpp"
#include "temp_worlds.hpp"
#include "net/remote_client.hpp"
#include "server/server_main.hpp"

namespace morvatel::test {

// A logger's list of sinks is not guarded: taking a sink out while a detached
// network thread logs through it crashes. So each logger gets one sink, once,
// that hands lines to the captures present, which come and go under its lock.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Ring = std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>;
    void add(Ring r) {
        std::lock_guard lock(mutex_);
        rings_.push_back(std::move(r));
    }
    void remove(const Ring& r) {
        std::lock_guard lock(mutex_);
        std::erase(rings_, r);
    }
    static std::shared_ptr<CaptureSink> of(const std::shared_ptr<spdlog::logger>& logger) {
        static std::mutex m;
        static std::map<std::string, std::shared_ptr<CaptureSink>> sinks;
        std::lock_guard lock(m);
        auto& sink = sinks[logger->name()];
        if (!sink) {
            sink = std::make_shared<CaptureSink>();
            logger->sinks().push_back(sink);
        }
        return sink;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        for (const Ring& r : rings_) r->log(msg);
    }
    void flush_() override {}

private:
    std::vector<Ring> rings_;
};

class LogCapture {
public:
    explicit LogCapture(const char* module, std::size_t lines = 256)
        : logger_(log::get(module)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(lines)),
          capture_(CaptureSink::of(logger_)) {
        capture_->add(sink_);
    }
    ~LogCapture() { capture_->remove(sink_); }
    std::vector<std::string> lines() { return sink_->last_formatted(); }
    std::size_t count_containing(const std::string& text) {
        std::size_t n = 0;
        for (const auto& l : sink_->last_raw())
            if (std::string(l.payload.data(), l.payload.size()).find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<CaptureSink> capture_;
};

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// `morvatel --server` on a free loopback port in this process, stopped by
// SIGTERM when the test ends; `started` waits for its first save.
class LoopbackServer {
public:
    LoopbackServer(const TempWorlds& worlds, std::string world, std::string seed, std::vector<std::string> more = {})
        : worlds_(worlds), world_(world) {
        port = free_loopback_port();
        done_ = std::async(std::launch::async, [port = port, world, seed, more] {
            std::vector<std::string> args{"morvatel", "--server", "--port", std::to_string(port), "--world", world,
                                          "--seed", seed};
            args.insert(args.end(), more.begin(), more.end());
            return server_main::run(args);
        });
    }
    ~LoopbackServer() {
        if (!done_.valid()) return;
        std::raise(SIGTERM);
        done_.wait_for(std::chrono::seconds(30));
    }
    bool started() const {
        return wait_until([&] { return std::filesystem::exists(worlds_.dir() / world_ / "world.dat"); },
                          std::chrono::seconds(60));
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
    std::uint16_t port = 0;

private:
    const TempWorlds& worlds_;
    std::string world_;
    std::future<int> done_;
};

// A guest joined to the server, once the server has it standing on the ground.
struct StandingPlayer {
    std::unique_ptr<RemoteClient> client;
    std::array<float, 3> pos{};

    // Sends one input from where the player stands, with these edits.
    // As a game sends them: each placement from a hand holding its block,
    // breaks and swings with it as well, one input per hand.
    void send(const std::vector<BlockChange>& edits) {
        for (std::size_t i = 0; i < edits.size();) {
            InputPacket in;
            in.x = pos[0];
            in.y = pos[1];
            in.z = pos[2];
            const std::uint16_t held = edits[i].new_block;
            if (held != 0) {
                in.held_kind = WIRE_ITEM_BLOCK;
                in.held_id = held;
            }
            for (; i < edits.size() && edits[i].new_block == held; ++i) in.block_edits.push_back(edits[i]);
            client->send_input(in);
        }
    }
    void send(const std::vector<BlockChange>& edits, WireItem held) {
        InputPacket in;
        in.x = pos[0];
        in.y = pos[1];
        in.z = pos[2];
        in.held_kind = held.kind;
        in.held_id = held.id;
        in.block_edits = edits;
        client->send_input(in);
    }
    // Whether the server tells of this change within the limit.
    bool sees(const BlockChange& want, std::chrono::milliseconds limit = std::chrono::seconds(40)) {
        return wait_until(
            [&] {
                client->poll();
                for (const BlockChange& got : client->block_changes)
                    if (got.x == want.x && got.y == want.y && got.z == want.z && got.new_block == want.new_block)
                        return true;
                return false;
            },
            limit);
    }
};

// `land` false keeps it where it joined, high above the ground, away from
// the trees there.
inline std::optional<StandingPlayer> join_and_stand(const LoopbackServer& server, bool land = true) {
    auto client = RemoteClient::connect_websocket(server.url(), "Player", std::nullopt);
    if (!client) return std::nullopt;
    RemoteClient& c = **client;
    if (!wait_until([&] { c.poll(); return c.connected(); }, std::chrono::seconds(10))) return std::nullopt;
    const std::uint32_t me = std::get<ConnConnected>(c.state).player_index;
    std::array<float, 3> pos{};
    // Standing means the same height over several server ticks: under load two
    // polls can read one update twice, which says nothing about a fall.
    std::uint64_t seen_tick = 0;
    int still_ticks = 0;
    // A joined player moves only when its inputs arrive: empty ones let it
    // fall from the spawn height and land.
    auto settled = [&] {
        if (land) {
            InputPacket idle;
            idle.x = pos[0];
            idle.y = pos[1];
            idle.z = pos[2];
            c.send_input(idle);
        }
        c.poll();
        if (!c.latest_state || c.latest_state->tick == seen_tick) return false;
        const std::uint64_t ticks = c.latest_state->tick - seen_tick;
        seen_tick = c.latest_state->tick;
        for (const auto& p : c.latest_state->players)
            if (p.player_index == me) {
                still_ticks = std::abs(p.y - pos[1]) < 1e-4f ? still_ticks + static_cast<int>(ticks) : 0;
                pos = {p.x, p.y, p.z};
                return still_ticks >= 5;
            }
        return false;
    };
    if (!wait_until([&] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); return settled(); },
                    std::chrono::seconds(20)))
        return std::nullopt;
    return StandingPlayer{std::move(*client), pos};
}

}  // namespace morvatel::test
