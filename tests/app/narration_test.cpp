/*
 * Ticks a fresh game by hand and checks that narration captions the selected hotbar slot once per
 * change, and not at all when switched off.
 */
#include <gtest/gtest.h>

#include "app/game_state.hpp"

namespace morvatel {
namespace {

TEST(Narration, HotbarLineIsCaptionedOncePerChange) {
    auto gs = GameState::create(nullptr);
    gs->sim.world.clear();
    gs->display.settings.narration_enabled = true;
    gs->players.slots[0].hotbar_slot = 2;
    gs->tick();
    ASSERT_TRUE(gs->hud.play.toast);
    // The caption counts from one, so index 2 reads as slot 3.
    EXPECT_EQ(gs->hud.play.toast->text, "Slot 3: empty");
    gs->hud.play.toast.reset();
    gs->tick();
    EXPECT_FALSE(gs->hud.play.toast);  // the same line is not repeated
    gs->display.settings.narration_enabled = false;
    gs->players.slots[0].hotbar_slot = 4;
    gs->tick();
    EXPECT_FALSE(gs->hud.play.toast);
}

}  // namespace
}  // namespace morvatel
