// The clock a world shows when it is saved is the clock it shows when loaded.
#include <gtest/gtest.h>

#include "save/save_fixture.hpp"
#include "save/world_meta.hpp"
#include "sim/step/saving.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

// Each test gets a world of one loaded column with a single stone block, enough to save and load.
class ClockSave : public WorldsDirTest {
protected:
    static void build(SimState& sim) {
        sim.world.mark_column_loaded(0, 0);
        sim.world.set_block(1, 63, 1, block::STONE);
    }
};

TEST_F(ClockSave, NoonSavedIsNoonLoadedThroughSaveAndAutosave) {
    SimState live;
    build(live);
    PlayerRecord player;
    live.clock.time_of_day = 12040;
    // The player is passed by address and has to outlive the call. With no time stored yet under
    // this name, the metadata read next can only come from this save.
    ASSERT_TRUE(sim::save_world(live, {&player}, "noon", std::nullopt));
    EXPECT_EQ(save::load_world_meta("noon").time_of_day, 12040u);
    {
        SimState back;
        // A fresh state must not already hold 12040, or the check after loading would pass without
        // anything being read.
        ASSERT_NE(back.clock.time_of_day, 12040u);
        ASSERT_TRUE(sim::load_world(back, "noon", false));
        EXPECT_EQ(back.clock.time_of_day, 12040u);
    }
    // The autosave carries the later clock; the game loads the autosave first.
    live.clock.time_of_day = 18500;
    ASSERT_TRUE(sim::autosave_world(live, {&player}, "noon", std::nullopt));
    SimState back;
    // The last argument asks for the autosave, so 18500 has to win over the 12040 still held by
    // the plain save.
    ASSERT_TRUE(sim::load_world(back, "noon", true));
    EXPECT_EQ(back.clock.time_of_day, 18500u);
}

TEST_F(ClockSave, AWorldSavedWithoutAClockStartsAtTheMorning) {
    SimState live;
    build(live);
    PlayerRecord player;
    ASSERT_TRUE(sim::save_world(live, {&player}, "old", std::nullopt));
    WorldMeta meta = save::load_world_meta("old");
    // A full save is made first and only the time is then cleared, so the world loads normally and
    // the missing clock is the one difference.
    meta.time_of_day.reset();
    ASSERT_TRUE(save::save_world_meta("old", meta));
    SimState back;
    ASSERT_TRUE(sim::load_world(back, "old", false));
    EXPECT_EQ(back.clock.time_of_day, DESKTOP_START_TIME);
}

// Times run from 0 to 23999. The two texts differ only in that number, so 24000 alone causes the
// refusal.
TEST(ClockMeta, AClockOutsideTheDayIsRefused) {
    auto meta = WorldMeta::from_json_str(R"({"display_name":"a","description":"","game_mode":"survival",)"
                                         R"("created_at":"2020-01-01T00:00:00Z","time_of_day":24000})");
    EXPECT_FALSE(meta);
    auto ok = WorldMeta::from_json_str(R"({"display_name":"a","description":"","game_mode":"survival",)"
                                       R"("created_at":"2020-01-01T00:00:00Z","time_of_day":23999})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->time_of_day, 23999u);
}
