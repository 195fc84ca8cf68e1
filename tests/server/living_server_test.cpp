/*
 * Builds a small scene through a joined player's own edits on a loopback server, then waits for
 * the block changes that the server makes by itself. The sand has to turn up one cell lower, and
 * the leaf has to become air once the log under it is gone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/geom.hpp"
#include "fixtures.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(LivingServer, AJoinedPlayerSeesSandFallAndLeavesVanish) {
    test::TempWorlds worlds;
    test::LoopbackServer server(worlds, "living", "11");
    ASSERT_TRUE(server.started());
    auto player = test::join_and_stand(server, false);
    ASSERT_TRUE(player);
    const std::int32_t x = floor_to_i32(player->pos[0]);
    const std::int32_t y = floor_to_i32(player->pos[1]);
    const std::int32_t z = floor_to_i32(player->pos[2]);

    // A log with a leaf on it beside the player, and sand over its head.
    const BlockPos log{x + 1, y + 2, z}, leaf{x + 1, y + 3, z}, sand{x, y + 3, z};
    // The log goes in a send of its own, ahead of the leaf, so the leaf has wood under it from the
    // start.
    player->send({{log.x, log.y, log.z, block::OAK_LOG, 0}},
                 WireItem{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::GreenLog)});
    player->send({{leaf.x, leaf.y, leaf.z, block::OAK_LEAVES, 0}, {sand.x, sand.y, sand.z, block::SAND, 0}});
    // With y = 64 the sand is placed at 67 and awaited at 66.
    EXPECT_TRUE(player->sees({sand.x, sand.y - 1, sand.z, block::SAND, 0})) << "the sand's fall";
    player->send({{log.x, log.y, log.z, block::AIR, 0}});
    EXPECT_TRUE(player->sees({leaf.x, leaf.y, leaf.z, block::AIR, 0})) << "the leaf the server took away";
}

}  // namespace
}  // namespace morvatel
