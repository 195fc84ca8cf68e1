#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "server/server.hpp"
#include "world/block_ids.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/worldtool.hpp"

namespace morvatel {
namespace {

// A seed whose hideout (cell (0, 0), centre (28, 64, 21)) stands at the spawn.
constexpr std::uint32_t HIDEOUT_SEED = 1593;

TEST(ServerHideouts, SavedColumnsMatchTheDesktopAndHideoutRecordsSurviveARestart) {
    test::TempWorlds worlds;
    HideoutData running;
    {
        GameServer gs(0, "w", HIDEOUT_SEED);
        gs.render_distance = 3;
        ASSERT_TRUE(gs.initial_load());
        ASSERT_TRUE(gs.sim.world.hideouts.contains({0, 0}));
        auto& rec = gs.sim.world.hideouts.at({0, 0});
        EXPECT_EQ(rec.centre, (BlockPos{28, 64, 21}));
        EXPECT_EQ(gs.sim.world.get_block(28, 65, 21), block::CHEST);
        // A band that fought and lost two members.
        rec.alive = 2;
        rec.last_spawn_tick = 30000;
        rec.emptied_at = 31000;
        running = rec;
        ASSERT_TRUE(gs.save());
    }
    GameServer gs(0, "w", HIDEOUT_SEED);
    gs.render_distance = 3;
    ASSERT_TRUE(gs.initial_load());
    ASSERT_TRUE(gs.sim.world.hideouts.contains({0, 0}));
    EXPECT_EQ(gs.sim.world.hideouts.at({0, 0}), running);

    // The desktop generates the same columns through the same steps, in its own order.
    World desktop;
    desktop.load_bundled_plans();
    BiomeGenerator gen(HIDEOUT_SEED);
    std::vector<ColumnKey> columns(gs.sim.world.loaded_columns.begin(), gs.sim.world.loaded_columns.end());
    ASSERT_FALSE(columns.empty());
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
        worldgen::generate_column(desktop, it->x, it->z, gen, worldgen::loader_steps());
    for (ColumnKey c : columns)
        EXPECT_EQ(worldgen::column_digest_hex(gs.sim.world, c.x, c.z), worldgen::column_digest_hex(desktop, c.x, c.z))
            << c.x << ' ' << c.z;
}

}  // namespace
}  // namespace morvatel
