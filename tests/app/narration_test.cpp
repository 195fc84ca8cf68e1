#include <gtest/gtest.h>

#include "app/game_state.hpp"

namespace morvatel {
namespace {

TEST(Narration, HotbarLineIsCaptionedOncePerChange) {
    auto gs = GameState::create(nullptr);
    gs->sim.world.clear();
    gs->settings.narration_enabled = true;
    gs->slots[0].hotbar_slot = 2;
    gs->tick();
    ASSERT_TRUE(gs->play.toast);
    EXPECT_EQ(gs->play.toast->text, "Slot 3: empty");
    gs->play.toast.reset();
    gs->tick();
    EXPECT_FALSE(gs->play.toast);  // the same line is not repeated
    gs->settings.narration_enabled = false;
    gs->slots[0].hotbar_slot = 4;
    gs->tick();
    EXPECT_FALSE(gs->play.toast);
}

}  // namespace
}  // namespace morvatel
