/*
 * Runs a village raid through the headless game, from its warning to the payout, and checks what a
 * save keeps of it. Each test gives the game a temporary worlds folder, puts a village at the
 * first player's feet, and then finds a period in which the scheduler would raid it. The clock is
 * set straight to the ticks that matter, so the waiting time between them is never simulated. The
 * folder object has to be made before the game is entered and outlive it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "entered_world.hpp"
#include "app/game_state.hpp"
#include "common/process_settings.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/raid.hpp"
#include "sim/villages/raids.hpp"
#include "worldgen/villages.hpp"

namespace morvatel {
namespace {

// The folder name holds the process id, so test processes running at once don't share worlds.
// Settings are read again after each change to the variable, since changing the environment alone
// leaves the process settings as they were.
struct RaidWorldsDir {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvatel_raid_worlds_" + std::to_string(::getpid()));
    RaidWorldsDir() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        set_process_settings(settings_from_environment());
    }
    ~RaidWorldsDir() {
        ::unsetenv("MORVATEL_WORLDS_DIR");
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(dir);
    }
};

std::unique_ptr<GameState> entered_raid_world(const std::string& name) { return test::entered_world(name, 4); }

// Places a village of five villagers and 1000 sats at the first player's feet,
// under a cell whose layout has houses enough to be raided.
GridCell place_village(GameState& gs) {
    GridCell cell;
    // Walks a 20 by 20 square of cells, x first: g = 0 is (-10, -10), g = 25 is (-5, -9) and g =
    // 399 is (9, 9).
    for (std::int32_t g = 0; g < 400; ++g) {
        cell = {g % 20 - 10, g / 20 - 10};
        auto layout = village_gen::layout_for_cell(gs.sim.biomes.seed, cell.x, cell.z, gs.sim.biomes);
        if (layout && layout->houses.size() >= 5) break;
    }
    const auto& p = gs.players.slots[0].position;
    const BlockPos anchor{floor_to_i32(p[0]), floor_to_i32(p[1]), floor_to_i32(p[2])};
    gs.sim.world.village_anchors[cell] = anchor;
    gs.sim.world.village_treasuries[cell] = 1000;
    for (int i = 0; i < 5; ++i) spawn_mob(gs.sim.entities, MobType::Villager, {anchor.x + 0.5f, anchor.y + 0.0f, anchor.z + 0.5f});
    return cell;
}

// Finds the period by trying the scheduler on a throwaway world that has only the anchors and
// treasuries, so the real world gets no raid and loses no sats. The search starts at 1, which
// leaves 0 free to mean that none was found.
std::uint64_t raiding_period(GameState& gs) {
    for (std::uint64_t p = 1; p < 200; ++p) {
        World probe;
        probe.village_anchors = gs.sim.world.village_anchors;
        probe.village_treasuries = gs.sim.world.village_treasuries;
        if (!raid::tick_scheduler_daily(probe, gs.sim.entities, gs.sim.biomes, p, 0).empty()) return p;
    }
    return 0;
}

// Sets the clock one short so that the tick itself lands on the wanted number; tick must be at
// least 1, as the count is unsigned.
void tick_at(GameState& gs, std::uint64_t tick) {
    gs.sim.clock.tick_count = tick - 1;
    gs.tick();
}

TEST(RaidedVillage, ARaidIsWarnedSpawnsAndIsBeatenBackAndItsStakePaysTheDefender) {
    RaidWorldsDir worlds;
    auto gs = entered_raid_world("raidtown");
    const GridCell cell = place_village(*gs);
    const std::uint64_t period = raiding_period(*gs);
    ASSERT_NE(period, 0u);

    tick_at(*gs, period * 6000);
    ASSERT_EQ(gs->sim.world.raids.size(), 1u);
    const Raid scheduled = gs->sim.world.raids[0];
    EXPECT_EQ(scheduled.status, RaidStatus::Warned);
    EXPECT_EQ(scheduled.wave_kind, WaveKind::Medium);
    // The stake leaves the treasury with the warning: 1000 - 500 = 500.
    EXPECT_EQ(gs->sim.world.village_treasuries[cell], 500u);

    // With period 3, the warning comes at tick 18000 and the raid at 24000.
    tick_at(*gs, period * 6000 + 6000);
    EXPECT_EQ(gs->sim.world.raids[0].status, RaidStatus::Active);
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text, "The raid has begun! Defend the village!");
    std::vector<Entity> raiders = gs->sim.entities.collect<RaidMember>();
    ASSERT_EQ(raiders.size(), 10u);

    for (Entity e : raiders) gs->sim.entities.get<Health>(e)->current = 0;
    gs->tick();
    EXPECT_TRUE(gs->sim.world.raids.empty());
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text,
              "Raid defended! +10 rep with the village + 500 sats split among defenders (sandbox)");
    EXPECT_EQ(gs->players.slots[0].reputation.score(cell), 20) << "the killing blow";
    EXPECT_EQ(gs->players.slots[0].sats_tally, 500u) << "the stake reaches the defender's in-game tally";
    // The stake went to the player, so the treasury is not refilled.
    EXPECT_EQ(gs->sim.world.village_treasuries[cell], 500u);
}

TEST(RaidedVillage, KillsAndReputationOutliveASave) {
    RaidWorldsDir worlds;
    // Declared outside the block because the first game is destroyed at its end; the second can
    // only know what was saved.
    GridCell cell;
    {
        auto gs = entered_raid_world("keepsake");
        cell = place_village(*gs);
        gs->players.slots[0].reputation.adjust(cell, 35);
        gs->players.slots[0].kill_counter[MobType::Brigand] = 12;
        ASSERT_TRUE(gs->save_current_world());
    }
    auto gs = entered_raid_world("keepsake");
    EXPECT_EQ(gs->players.slots[0].reputation.score(cell), 35);
    EXPECT_EQ(gs->players.slots[0].kill_counter[MobType::Brigand], 12u);
    EXPECT_EQ(gs->sim.world.village_treasuries[cell], 1000u);
}

TEST(RaidedVillage, AnActiveRaidIsCalledOffWhenTheWorldIsEnteredAgain) {
    RaidWorldsDir worlds;
    GridCell cell;
    {
        auto gs = entered_raid_world("reload");
        cell = place_village(*gs);
        const std::uint64_t period = raiding_period(*gs);
        ASSERT_NE(period, 0u);
        tick_at(*gs, period * 6000);
        tick_at(*gs, period * 6000 + 6000);
        ASSERT_EQ(gs->sim.world.raids.at(0).status, RaidStatus::Active);
        ASSERT_TRUE(gs->save_current_world());
    }
    auto gs = entered_raid_world("reload");
    EXPECT_TRUE(gs->sim.world.raids.empty());
    // Calling the raid off returns the stake, 500 + 500, and leaves reputation untouched.
    EXPECT_EQ(gs->sim.world.village_treasuries[cell], 1000u);
    EXPECT_EQ(gs->players.slots[0].reputation.score(cell), 0);
}

}  // namespace
}  // namespace morvatel
