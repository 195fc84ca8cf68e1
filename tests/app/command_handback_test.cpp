// A world's switches turned by a chat command last past a reload.
#include <gtest/gtest.h>

#include "app/command_handback.hpp"
#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "save/world_meta.hpp"
#include "entered_world.hpp"
#include "temp_worlds.hpp"

namespace morvatel {
namespace {

std::unique_ptr<GameState> enter(const std::string& folder) {
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 2;
    gs->enter_world(folder);
    test::load_fully(*gs);
    gs->mode = PlayingMode{};
    return gs;
}

// Save and Quit, then the world entered again: it plays by what was typed,
// turned on or off, whatever the world began with.
TEST(KeepInventoryCommand, LastsThroughSaveAndQuitAndAReload) {
    struct Case {
        const char* line;
        bool made_with;
        bool after;
    };
    const Case cases[] = {
        {"/keepinventory on", false, true},
        {"/ki", false, true},
        {"/keepinventory off", true, false},
        {"/keepinventory maybe", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempWorlds worlds;
        WorldMeta meta = WorldMeta::create_at("Kept", 0, 7);
        meta.world_type = "flat";
        meta.keep_inventory = c.made_with;
        ASSERT_TRUE(save::save_world_meta("kept", meta));
        {
            auto gs = enter("kept");
            ASSERT_EQ(gs->sim.world.keep_inventory, c.made_with);
            (void)run_chat_command(*gs, c.line);
            EXPECT_EQ(gs->sim.world.keep_inventory, c.after);
            ASSERT_TRUE(save_world_to_leave(*gs));
        }
        EXPECT_EQ(save::load_world_meta("kept").keep_inventory, c.after);
        auto again = enter("kept");
        EXPECT_EQ(again->sim.world.keep_inventory, c.after);
    }
}

}  // namespace
}  // namespace morvatel
