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

namespace morvatel {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

TEST(LivingServer, AJoinedPlayerSeesSandFallAndLeavesVanish) {
    test::TempWorlds worlds;
    const std::uint16_t port = test::free_loopback_port();
    std::future<int> done = std::async(std::launch::async, [port] {
        return server_main::run({"morvatel", "--server", "--port", std::to_string(port), "--world", "living", "--seed", "11"});
    });
    struct StopOnExit {
        std::future<int>& done;
        ~StopOnExit() {
            if (!done.valid()) return;
            std::raise(SIGTERM);
            done.wait_for(30s);
        }
    } guard{done};
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(worlds.dir() / "living" / "world.dat"); }, 60s));

    auto client = RemoteClient::connect_websocket("ws://127.0.0.1:" + std::to_string(port) + "/ws", "Player",
                                                  std::nullopt);
    ASSERT_TRUE(client);
    RemoteClient& c = **client;
    ASSERT_TRUE(wait_for([&] { c.poll(); return c.connected(); }, 10s));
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
    ASSERT_TRUE(wait_for([&] { std::this_thread::sleep_for(60ms); return settled(); }, 20s));
    const std::int32_t x = static_cast<std::int32_t>(std::floor(pos[0]));
    const std::int32_t y = static_cast<std::int32_t>(std::floor(pos[1]));
    const std::int32_t z = static_cast<std::int32_t>(std::floor(pos[2]));
    auto send = [&](std::vector<BlockChange> edits) {
        InputPacket in;
        in.x = pos[0];
        in.y = pos[1];
        in.z = pos[2];
        in.block_edits = std::move(edits);
        c.send_input(in);
    };
    auto seen = [&](BlockChange want) {
        return wait_for(
            [&] {
                c.poll();
                for (const BlockChange& got : c.block_changes)
                    if (got.x == want.x && got.y == want.y && got.z == want.z && got.new_block == want.new_block)
                        return true;
                return false;
            },
            40s);
    };

    // A log with a leaf on it beside the player, and sand over its head.
    const BlockPos log{x + 1, y + 2, z}, leaf{x + 1, y + 3, z}, sand{x, y + 3, z};
    send({{log.x, log.y, log.z, block::OAK_LOG, 0},
          {leaf.x, leaf.y, leaf.z, block::OAK_LEAVES, 0},
          {sand.x, sand.y, sand.z, block::SAND, 0}});
    EXPECT_TRUE(seen({sand.x, sand.y - 1, sand.z, block::SAND, 0})) << "the sand's fall";
    send({{log.x, log.y, log.z, block::AIR, 0}});
    EXPECT_TRUE(seen({leaf.x, leaf.y, leaf.z, block::AIR, 0})) << "the leaf the server took away";
    client->reset();
}

}  // namespace
}  // namespace morvatel
