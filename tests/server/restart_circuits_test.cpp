/*
 * Saves a small world straight from a SimState, with a thrown lever, a cable, a dark lamp and a
 * fire on planks, then loads the same folder in a GameServer and ticks it. What was saved must be
 * enough for the circuit and the fire to go on, and their changes have to appear in sim.changes.
 * That list is cleared before each checked tick, so a match belongs to that tick.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fixtures.hpp"
#include "server/server.hpp"
#include "sim/step/saving.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"
#include "worldgen/power.hpp"

namespace morvatel {
namespace {

bool has_change(const std::vector<BlockChange>& changes, BlockPos p, std::uint16_t id) {
    return std::ranges::any_of(changes, [&](const BlockChange& c) {
        return c.x == p.x && c.y == p.y && c.z == p.z && c.new_block == id;
    });
}

TEST(CircuitRestart, ADesktopSavedCircuitAndFireComeBackRunning) {
    test::TempWorlds worlds;
    constexpr std::int32_t Y = 70;
    const BlockPos lever{4, Y, 4}, lamp{6, Y, 4}, planks{10, Y, 4}, fire{10, Y + 1, 4};
    {
        // As the desktop leaves it: the lever thrown, the save written before
        // the network saw it, so the lamp is stored dark.
        auto desk = std::make_unique<SimState>();
        desk->biomes = BiomeGenerator{7};
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim::load_column(*desk, {cx, cz});
        World& w = desk->world;
        for (auto [p, id] : {std::pair{lever, power::LEVER}, std::pair{BlockPos{5, Y, 4}, power::CABLE},
                             std::pair{lamp, power::LAMP}}) {
            w.place_player_block(p.x, p.y, p.z, id);
            if (power::makes_device(id))
                w.insert_power_device(p, PowerDeviceData{.kind = power::device_kind_for(id), .facing = Facing::North});
        }
        // No tick runs between this and the save, so the lever is on while the lamp block is still
        // LAMP.
        ASSERT_TRUE(power::use_device(w, lever, 0));
        w.place_player_block(planks.x, planks.y, planks.z, block::OAK_PLANKS);
        w.set_block(fire.x, fire.y, fire.z, block::FIRE);
        PlayerRecord me;
        me.position = {4.5f, Y + 1.0f, 8.5f};
        ASSERT_TRUE(sim::save_world(*desk, {&me}, "bench", std::nullopt));
    }

    GameServer gs(1, "bench", 42);
    gs.render_distance = 1;
    ASSERT_TRUE(gs.initial_load());
    World& w = gs.sim.world;
    // Checked before the first tick, so the lit lamp below must come from that tick and not from
    // loading.
    ASSERT_EQ(w.get_block(lamp.x, lamp.y, lamp.z), power::LAMP) << "stored dark";
    // The burning set is separate from the blocks, so finding FIRE in the world would not show
    // this.
    EXPECT_TRUE(gs.sim.fire.burning.contains(fire)) << "the stored fire is known again";

    gs.sim.changes.clear();
    gs.tick();
    EXPECT_EQ(w.get_block(lamp.x, lamp.y, lamp.z), power::LAMP_LIT);
    EXPECT_TRUE(has_change(gs.sim.changes, lamp, power::LAMP_LIT)) << "the lit lamp is told to the clients";

    // The fire keeps burning: it spreads or goes out in the server's block
    // step, and each change is told.
    bool burnt = false;
    for (int i = 0; i < 400 && !burnt; ++i) {
        gs.sim.changes.clear();
        gs.tick();
        burnt = std::ranges::any_of(gs.sim.changes, [&](const BlockChange& c) {
            // Either outcome counts: fire at a new place, or air where it was. The loop stops at
            // the first one, within 400 ticks.
            return (c.new_block == block::FIRE && BlockPos{c.x, c.y, c.z} != fire) ||
                   (BlockPos{c.x, c.y, c.z} == fire && c.new_block == block::AIR);
        });
    }
    EXPECT_TRUE(burnt);
}

}  // namespace
}  // namespace morvatel
