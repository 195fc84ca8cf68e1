/*
 * Checks that plates, levers and fire take effect when the server ticks. Two tests join a loopback
 * server as a player, send block edits and wait to be told of the lamp; the player sends only an
 * unlit one, so a lit one must come from the server. The third drives a GameServer directly, tick
 * by tick, and reads both the world and its list of changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "common/geom.hpp"
#include "fixtures.hpp"
#include "server/server.hpp"
#include "world/block_ids.hpp"
#include "worldgen/power.hpp"

namespace morvatel {
namespace {

TEST(CircuitServer, APlateUnderAJoinedPlayerLightsTheLampBesideIt) {
    test::TempWorlds worlds;
    test::LoopbackServer server(worlds, "plated", "11");
    ASSERT_TRUE(server.started());
    auto player = test::join_and_stand(server);
    ASSERT_TRUE(player);
    // Floor and not a cast, because a position of -0.5 lies in cell -1 and a cast would give 0.
    const std::int32_t x = floor_to_i32(player->pos[0]);
    const std::int32_t y = floor_to_i32(player->pos[1]);
    const std::int32_t z = floor_to_i32(player->pos[2]);
    // The plate goes into the cell the player already stands in, so no step is needed to press it.
    player->send({{x, y, z, power::PRESSURE_PLATE, 0}, {x + 1, y, z, power::LAMP, 0}});
    EXPECT_TRUE(player->sees({x + 1, y, z, power::LAMP_LIT, 0})) << "the lamp the server lit";
}

TEST(CircuitServer, AJoinedPlayersLeverLightsTheLampBesideIt) {
    test::TempWorlds worlds;
    test::LoopbackServer server(worlds, "wired", "11");
    ASSERT_TRUE(server.started());
    auto player = test::join_and_stand(server);
    ASSERT_TRUE(player);
    const std::int32_t x = floor_to_i32(player->pos[0]);
    const std::int32_t y = floor_to_i32(player->pos[1]);
    const std::int32_t z = floor_to_i32(player->pos[2]);
    // A lever and a lamp on the ground beside the player, then the lever
    // flipped as the player's own game tells it: by its meta.
    const std::int32_t gx = x + 2;
    // Cleared first: a block from the hand never takes a filled cell's place.
    player->send({{gx, y, z, block::AIR, 0}, {gx + 1, y, z, block::AIR, 0}});
    player->send({{gx, y, z, power::LEVER, 0}, {gx + 1, y, z, power::LAMP, 0}});
    // Gives the server time to put the lever down before the flip arrives as an edit of its own.
    // The flip is the same block with meta 8 in place of 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player->send({{gx, y, z, power::LEVER, 8}});
    EXPECT_TRUE(player->sees({gx + 1, y, z, power::LAMP_LIT, 0})) << "the lamp the server lit";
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
    // These blocks are written straight into the world and not sent as a player's edit, so the
    // device record and the dirty mark are added by hand.
    for (auto [p, id] : {std::pair{plate, power::PRESSURE_PLATE}, std::pair{lamp, power::LAMP}}) {
        w.set_block(p.x, p.y, p.z, id);
        w.insert_power_device(p, PowerDeviceData{.kind = power::device_kind_for(id)});
        w.mark_dirty(p);
    }
    // Emptied so that a lit lamp found in the list can only have come from the tick.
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
    // The list is emptied before each tick, so a match belongs to the tick just run. The loop ends
    // at the first match or after 200 ticks, when told is still false and the check below fails.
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
