#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <cmath>
#include <csignal>
#include <future>
#include <thread>

#include "common/geom.hpp"
#include "fixtures.hpp"
#include "net/remote_client.hpp"
#include "server/server.hpp"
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

TEST(CircuitServer, AJoinedPlayersLeverLightsTheLampBesideIt) {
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
    // A lever and a lamp on the ground beside the player, then the lever
    // flipped as the player's own game tells it: by its meta.
    const std::int32_t gx = x + 2;
    in.block_edits = {{gx, y, z, power::LEVER, 0}, {gx + 1, y, z, power::LAMP, 0}};
    c.send_input(in);
    std::this_thread::sleep_for(300ms);
    in.block_edits = {{gx, y, z, power::LEVER, 8}};
    c.send_input(in);
    EXPECT_TRUE(wait_until(
        [&] {
            c.poll();
            for (const BlockChange& got : c.block_changes)
                if (got.x == gx + 1 && got.y == y && got.z == z && got.new_block == power::LAMP_LIT) return true;
            return false;
        },
        40s))
        << "the lamp the server lit";
    client->reset();
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(CircuitServer, PowerAndFireRunInTheServerTick) {
    test::TempWorlds worlds;
    GameServer gs(1, "w", 42);
    gs.render_distance = 1;
    ASSERT_TRUE(gs.initial_load());
    World& w = gs.sim.world;
    const auto& feet = gs.players[0].position;
    const BlockPos plate{static_cast<std::int32_t>(std::floor(feet[0])), static_cast<std::int32_t>(std::floor(feet[1])),
                         static_cast<std::int32_t>(std::floor(feet[2]))};
    const BlockPos lamp{plate.x + 1, plate.y, plate.z};
    for (auto [p, id] : {std::pair{plate, power::PRESSURE_PLATE}, std::pair{lamp, power::LAMP}}) {
        w.set_block(p.x, p.y, p.z, id);
        w.insert_power_device(p, PowerDeviceData{.kind = power::device_kind_for(id)});
        w.mark_dirty(p);
    }
    gs.sim.changes.clear();
    gs.tick();
    EXPECT_EQ(w.get_block(lamp.x, lamp.y, lamp.z), power::LAMP_LIT);
    EXPECT_NE(std::ranges::find(gs.sim.changes, BlockChange{lamp.x, lamp.y, lamp.z, power::LAMP_LIT, 0}),
              gs.sim.changes.end());
    EXPECT_GT(w.block_light_at(lamp.x, lamp.y, lamp.z), 0);

    // A fire on the ground burns out in the server's block step and is told.
    const BlockPos fire{plate.x, plate.y + 3, plate.z};
    ASSERT_TRUE(gs.sim.fire.ignite(w, fire, gs.sim.clock.tick_count));
    bool told = false;
    for (int i = 0; i < 200 && !told; ++i) {
        gs.sim.changes.clear();
        gs.tick();
        told = std::ranges::find(gs.sim.changes, BlockChange{fire.x, fire.y, fire.z, block::AIR, 0}) !=
               gs.sim.changes.end();
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(w.get_block(fire.x, fire.y, fire.z), block::AIR);
}

}  // namespace
}  // namespace morvatel
