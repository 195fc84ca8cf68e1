/*
 * Drives pause, menu navigation, cursor capture and world entry through a headless game state,
 * mostly with virtual pads in place of real ones. Pad tests queue button or unplug events first
 * and then make one call that handles a frame's worth of them, so they can tell one reaction per
 * frame from one per event. The key and cursor rules are checked as tables of plain inputs,
 * without a pad device. World tests write a world's metadata to disk, enter it, and check that its
 * rules reach the simulation and the HUD, again after a restore.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/gamepad_play.hpp"
#include "app/menu_flow.hpp"
#include "app/play_frame.hpp"
#include "app/world_entry.hpp"
#include "pads_fixture.hpp"
#include "save/world_meta.hpp"

namespace morvatel {
namespace {

using test::PadsTest;

class PadPause : public PadsTest {};

// Goes through the same unplugging twice, first in the menu and then in play, so the mode is what
// decides whether it pauses.
TEST_F(PadPause, UnpluggingPausesOnceAndOnlyWhilePlaying) {
    start(2);
    gs->mode = MenuMode{};
    pads[0].detach();
    gamepad_play::controller_events(*gs);
    EXPECT_TRUE(std::holds_alternative<MenuMode>(gs->mode)) << "the lobby pauses nothing";
    EXPECT_EQ(count("Gamepad disconnected (slot 0)"), 1u);

    // Plugged in again with the same name and product number. The pad must take index 0 back
    // instead of being added as a third entry.
    pads[0] = test::attach_pad("Pad 0", 1);
    gamepad_play::controller_events(*gs);
    ASSERT_TRUE(gs->players.gamepads->system().pads[0].connected) << "the same pad gets its index back";
    EXPECT_EQ(gs->players.gamepads->system().pads.size(), 2u);

    gs->mode = PlayingMode{};
    gs->display.cursor_captured = true;
    // Both pads go before the single call below, so their events are handled together. The log
    // then holds one line per pad but only one for the pause.
    pads[0].detach();
    pads[1].detach();
    gamepad_play::controller_events(*gs);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(gs->mode));
    EXPECT_FALSE(gs->display.cursor_captured);
    EXPECT_EQ(count("Controller disconnected — pausing"), 1u) << "two pads lost in one frame pause once";
    EXPECT_EQ(count("Gamepad disconnected (slot 1)"), 1u);
}

TEST_F(PadPause, StartTogglesOnceHoweverManyPadsPressIt) {
    start(2);
    gs->mode = PlayingMode{};
    // Left open on purpose, to show that pausing by pad also closes the crafting window.
    gs->players.slots[0].crafting.open = true;
    // Both presses wait for the same call. If each one toggled, the first would pause and the
    // second would resume, and the game would still be playing.
    press(0, SDL_CONTROLLER_BUTTON_START);
    press(1, SDL_CONTROLLER_BUTTON_START);
    gamepad_play::controller_events(*gs);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(gs->mode));
    EXPECT_FALSE(gs->players.slots[0].crafting.open);
    press(1, SDL_CONTROLLER_BUTTON_START);
    gamepad_play::controller_events(*gs);
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode));
    EXPECT_TRUE(gs->display.cursor_captured);
    // No new press comes in here. A press remembered from the last frame would pause the game
    // again.
    gamepad_play::controller_events(*gs);
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode)) << "a press counts in one frame only";
}

TEST(PadNavigation, KeysForTheGui) {
    struct Case {
        const char* name;
        std::vector<PadButton> pad0, pad1;
        bool pad0_connected;
        bool focus;
        std::vector<gamepad_play::NavKey> want;
    };
    using K = gamepad_play::NavKey;
    // The expected order is fixed and not the order of pressing: Right then Up still gives Up,
    // Right, and East then South gives Enter, Escape. South is confirm and East is back.
    const Case cases[] = {
        {"no focus: a d-pad press brings it in", {PadButton::DpadDown}, {}, true, false, {K::Tab}},
        {"no focus, two directions: still one Tab", {PadButton::DpadDown, PadButton::DpadLeft}, {}, true, false, {K::Tab}},
        {"with focus: arrows in order", {PadButton::DpadRight, PadButton::DpadUp}, {}, true, true, {K::ArrowUp, K::ArrowRight}},
        {"confirm and back: Enter then Escape", {PadButton::East, PadButton::South}, {}, true, true, {K::Enter, K::Escape}},
        {"only the first connected pad navigates", {}, {PadButton::DpadDown}, true, true, {}},
        {"an unplugged first pad hands over", {PadButton::DpadUp}, {PadButton::DpadDown}, false, true, {K::ArrowDown}},
    };
    for (const Case& c : cases) {
        GamepadSystem pads;
        pads.pads.resize(2);
        for (PadButton b : c.pad0) pad_button_down(pads.pads[0], b, {});
        for (PadButton b : c.pad1) pad_button_down(pads.pads[1], b, {});
        // Cleared only after the buttons went down, so an unplugged pad still has a press on
        // record and has to be passed over because it is not connected.
        pads.pads[0].connected = c.pad0_connected;
        EXPECT_EQ(gamepad_play::gamepad_nav_keys(pads, c.focus), c.want) << c.name;
    }
}

// The table covers the decision alone; the part below runs the gate on a real game state, where
// the panel input comes from the slots.
TEST(CursorGate, ReleasesForPanelsAndLostFocusAndCapturesAgain) {
    using play_frame::CursorMove;
    struct Case {
        const char* name;
        bool playing, panel, focus, captured;
        CursorMove want;
    };
    // The flags read playing, panel, focus, captured. A move is wanted only when the present
    // capture differs from the one play calls for, and outside play the cursor is left alone.
    const Case cases[] = {
        {"focus lost releases", true, false, false, true, CursorMove::Release},
        {"focus back recaptures", true, false, true, false, CursorMove::Capture},
        {"a panel releases", true, true, true, true, CursorMove::Release},
        {"a panel keeps it free", true, true, true, false, CursorMove::Keep},
        {"playing with focus keeps the grab", true, false, true, true, CursorMove::Keep},
        {"outside play nothing moves", false, false, true, false, CursorMove::Keep},
    };
    for (const Case& c : cases)
        EXPECT_EQ(play_frame::cursor_gate_move(c.playing, c.panel, c.focus, c.captured), c.want) << c.name;

    // Only the first player's panels count.
    auto gs = GameState::create(nullptr);
    gs->mode = PlayingMode{};
    gs->players.slots.push_back(PlayerSlot::create(1, {}, 1.0f));
    // The second player's chest is open while the first has nothing open, so the capture must
    // survive the gate. The furnace opened later in slot 0 must release it.
    gs->players.slots[1].chest_panel = BlockPos{1, 2, 3};
    gs->display.cursor_captured = true;
    play_frame::cursor_gate(*gs);
    EXPECT_TRUE(gs->display.cursor_captured);
    EXPECT_FALSE(gs->p0_ui_modal_open());
    gs->players.slots[0].furnace_panel = BlockPos{1, 2, 3};
    EXPECT_TRUE(gs->p0_ui_modal_open());
    play_frame::cursor_gate(*gs);
    EXPECT_FALSE(gs->display.cursor_captured);
}

class WorldSwitches : public PadsTest {};

// Checks the same four rules after entering and after restoring, since these are two separate ways
// for them to reach the running game.
TEST_F(WorldSwitches, TheWorldsRulesHoldOnEntryAndOnRestore) {
    start(0);
    WorldMeta meta = WorldMeta::create("Calm");
    meta.commands_enabled = false;
    meta.explosives_enabled = false;
    meta.fire_spread_enabled = false;
    meta.difficulty = "peaceful";
    ASSERT_TRUE(save::save_world_meta("calm", meta));
    // Settings given before entry must show up on the player's camera and in the debug overlay
    // afterwards.
    gs->display.settings.fov_y = 90.0f;
    gs->display.settings.show_debug_hud = true;
    gs->enter_world("calm");
    auto check = [&](const char* when) {
        EXPECT_FALSE(gs->sim.commands_enabled) << when;
        EXPECT_FALSE(gs->sim.explosives_enabled) << when;
        EXPECT_FALSE(gs->sim.fire_spread) << when;
        EXPECT_EQ(gs->hud.ui.difficulty, "peaceful") << when;
    };
    check("entered");
    EXPECT_EQ(gs->players.slots[0].camera.fov_y, 90.0f);
    EXPECT_TRUE(gs->hud.debug_hud);
    // The relative path points into the test's own folder, because the fixture made that the
    // working directory.
    EXPECT_FALSE(std::filesystem::exists("settings.json")) << "entering never writes the settings";

    gs->mode = PlayingMode{};
    gs->display.settings.render_distance = 4;
    // Zero steps: the fixture banks 50 * 0 + 1 = 1 ms, less than one 50 ms step, so the frame runs
    // without advancing the simulation.
    frame(0);
    ASSERT_TRUE(gs->save_current_world());
    // Turns each rule to the opposite of what was saved. Without this the second check would pass
    // even if the restore did nothing.
    gs->sim.commands_enabled = gs->sim.explosives_enabled = gs->sim.fire_spread = true;
    gs->hud.ui.difficulty = "hard";
    const auto restored = gs->restore_saved_world();
    // The result has two layers: it may hold an error, or succeed with false when nothing was
    // stored. Both must fail the test, each with its own message.
    ASSERT_TRUE(restored && *restored) << (restored ? "nothing stored" : restored.error());
    check("restored");
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

class PadPlay : public test::PadsTest {};

// Confirms a world in the lobby first, which ties pad 0 to player one, and only then uses that
// pad's stick and button in play.
TEST_F(PadPlay, LobbyConfirmGivesPlayerOneThePadWhichLooksAndTogglesTheOverlay) {
    start(1);
    gs->mode = MenuMode{};
    carry_out_menu_action(*gs, menu_action::PlayWorld{"padworld", SpawnPref::Default}, true);
    EXPECT_EQ(gs->players.slots[0].pad, 0u);
    EXPECT_FALSE(gs->display.cursor_captured) << "the pointer stays free for a pad player";
    EXPECT_EQ(count("Player 1: controller"), 1u);

    gs->mode = PlayingMode{};
    pads[0].axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    // Press and release both happen before the poll below, so the overlay must react to the press
    // itself and not to the button still being held.
    press(0, SDL_CONTROLLER_BUTTON_Y);
    gs->players.gamepads->update();
    // Read after the poll and just before interact, so the difference measured below comes from
    // that one call.
    const float yaw = gs->players.slots[0].yaw;
    const bool overlay = gs->hud.debug_hud;
    play_frame::interact(*gs);
    // Full deflection to the right lowers yaw by 2.5 / 60, about 0.0417, in one call. The sign
    // matters: a stick turning the wrong way would miss by twice that.
    EXPECT_NEAR(gs->players.slots[0].yaw, yaw - 2.5f / 60.0f, 1e-5f);
    EXPECT_NE(gs->hud.debug_hud, overlay);
}

}  // namespace
}  // namespace morvatel
