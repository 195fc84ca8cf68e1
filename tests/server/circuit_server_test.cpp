#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <cmath>
#include <csignal>
#include <future>
#include <thread>

#include "common/geom.hpp"
#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "server/server_main.hpp"
#include "world/block_ids.hpp"
#include "worldgen/power.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

TEST(CircuitServer, AJoinedPlayersPlateLightsTheLampBesideIt) {
    test::TempWorlds worlds;
    const std::uint16_t port = test::free_loopback_port();
    std::future<int> done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "wired", "--seed", "11"});
    });
    struct StopOnExit {
        std::future<int>& done;
        ~StopOnExit() {
            if (!done.valid()) return;
            std::raise(SIGTERM);
            done.wait_for(30s);
        }
    } guard{done};
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(worlds.dir() / "wired" / "world.dat"); }, 60s));

    auto client = RemoteClient::connect_websocket("ws://127.0.0.1:" + std::to_string(port) + "/ws", "Player",
                                                  std::nullopt);
    ASSERT_TRUE(client);
    RemoteClient& c = **client;
    ASSERT_TRUE(wait_until([&] { c.poll(); return c.connected(); }, 10s));
    const std::uint32_t me = std::get<ConnConnected>(c.state).player_index;
    std::array<float, 3> pos{};
    auto settled = [&] {
        c.poll();
        if (!c.latest_state) return false;
        for (const auto& p : c.latest_state->players)
            if (p.player_index == me) {
                bool still = std::abs(p.y - pos[1]) < 1e-4f;
                pos = {p.x, p.y, p.z};
                return still;
            }
        return false;
    };
    ASSERT_TRUE(wait_until([&] { std::this_thread::sleep_for(60ms); return settled(); }, 20s));
    const std::int32_t x = static_cast<std::int32_t>(std::floor(pos[0]));
    const std::int32_t y = static_cast<std::int32_t>(std::floor(pos[1]));
    const std::int32_t z = static_cast<std::int32_t>(std::floor(pos[2]));
    InputPacket in;
    in.x = pos[0];
    in.y = pos[1];
    in.z = pos[2];
    in.block_edits = {{x, y, z, power::PRESSURE_PLATE, 0}, {x + 1, y, z, power::LAMP, 0}};
    c.send_input(in);
    EXPECT_TRUE(wait_until(
        [&] {
            c.poll();
            for (const BlockChange& got : c.block_changes)
                if (got.x == x + 1 && got.y == y && got.z == z && got.new_block == power::LAMP_LIT) return true;
            return false;
        },
        40s))
        << "the lamp the server lit";
    client->reset();
}

}  // namespace
}  // namespace morvatel
