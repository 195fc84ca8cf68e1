/*
 * Checks where a mouse press or key goes, depending on which screen, panel or dialog is open, and
 * who holds the pointer afterwards. Fixture's press and key build an SDL event by hand and pass it
 * straight to the game's handlers, with gui_took standing in for the GUI's claim on it. What is
 * decided once a frame needs a direct call instead, such as play_frame::cursor_gate or
 * play_frame::interact. All effects gather in one GameState, so the calls inside a test depend on
 * their order, while separate fixtures share nothing.
 */
#include <SDL_events.h>
#include <gtest/gtest.h>

#include <functional>

#include <imgui.h>

#include "app/desktop.hpp"
#include "app/game_state.hpp"
#include "app/play_frame.hpp"
#include "app/menu_flow.hpp"
#include "app/play_screens.hpp"
#include "ui/menu.hpp"
#include "ui/hud_pieces.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace screens_input_cases {

// A player in play with the pointer captured and nothing open.
struct Fixture {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    Fixture() {
        gs->mode = PlayingMode{};
        gs->capture_cursor();
    }
    PlayerSlot& p0() { return gs->players.slots[0]; }
    void press(std::uint8_t button, bool gui_took) {
        // The braces zero the event, so apart from the button the handler sees only zeros,
        // coordinates included.
        SDL_MouseButtonEvent b{};
        b.button = button;
        handle_mouse_button(*gs, b, true, gui_took);
    }
    void key(SDL_Scancode code, bool gui_took = false) {
        SDL_KeyboardEvent k{};
        // Only the scancode is filled in; the keycode and modifiers stay zero, so these tests
        // cover keys matched by scancode.
        k.keysym.scancode = code;
        handle_key_down(*gs, k, gui_took);
    }
};

TEST(CursorGate, EveryScreenOfPlayerOneFreesThePointerAndClosingTakesItBack) {
    const std::pair<const char*, std::function<void(GameState&)>> screens[] = {
        {"map", [](GameState& g) { g.hud.screens_ui.map.open = true; }},
        {"chat", [](GameState& g) { g.hud.screens_ui.chat.open_with_prefix(""); }},
        {"fund dialog", [](GameState& g) { g.hud.screens_ui.fund = hud_ui::FundDialogState{1000, false}; }},
        {"chest", [](GameState& g) { g.players.slots[0].chest_panel = BlockPos{1, 2, 3}; }},
        {"furnace", [](GameState& g) { g.players.slots[0].furnace_panel = BlockPos{1, 2, 3}; }},
        {"crafting", [](GameState& g) { g.players.slots[0].crafting.open = true; }},
    };
    for (const auto& [name, open] : screens) {
        // A fresh game for each row, so a screen left open by one cannot free the pointer for the
        // next.
        Fixture f;
        open(*f.gs);
        EXPECT_TRUE(f.gs->p0_ui_modal_open()) << name;
        // Opening a screen only sets its state; the pointer, captured by the fixture, is let go
        // when the gate runs.
        play_frame::cursor_gate(*f.gs);
        EXPECT_FALSE(f.gs->display.cursor_captured) << name;
        // Clicking over the screen neither grabs the pointer nor reaches the game.
        f.press(1, false);
        EXPECT_FALSE(f.gs->display.cursor_captured) << name;
        EXPECT_FALSE(f.gs->hud.play.input.primary_pressed) << name;
    }
}

TEST(CursorGate, OnlyAPressOverNothingTakesThePointerBackAndTheNextOneActs) {
    Fixture f;
    // The fixture starts captured, so the pointer is freed first. Of the three presses, the first
    // goes to the GUI, the second only captures, and the third reaches the game.
    f.gs->release_cursor();
    f.press(1, true);
    EXPECT_FALSE(f.gs->display.cursor_captured) << "the GUI took that press";
    f.press(1, false);
    EXPECT_TRUE(f.gs->display.cursor_captured);
    EXPECT_FALSE(f.gs->hud.play.input.primary_pressed) << "the press that grabbed is not a swing";
    f.press(1, false);
    EXPECT_TRUE(f.gs->hud.play.input.primary_pressed);
}

TEST(InventoryKey, IgnoredOverABlockWindowAndTheMap) {
    const std::pair<const char*, std::function<void(GameState&)>> cases[] = {
        {"chest", [](GameState& g) { g.players.slots[0].chest_panel = BlockPos{1, 2, 3}; }},
        {"furnace", [](GameState& g) { g.players.slots[0].furnace_panel = BlockPos{1, 2, 3}; }},
        {"sign", [](GameState& g) { g.players.slots[0].sign_panel = BlockPos{1, 2, 3}; }},
        {"map", [](GameState& g) { g.hud.screens_ui.map.open = true; }},
    };
    for (const auto& [name, open] : cases) {
        Fixture f;
        open(*f.gs);
        // The key goes into the input state that interact reads, not through handle_key_down.
        f.gs->hud.play.input.key_pressed(SDL_SCANCODE_E, InputClock::now());
        play_frame::interact(*f.gs);
        EXPECT_FALSE(f.p0().crafting.open) << name;
        // Checked on every row but telling only on the furnace one, where a single E must close
        // the furnace without also opening crafting.
        EXPECT_FALSE(f.p0().furnace_panel) << "E closes the furnace, as its help line says";
    }
    // The control case: without it, the crafting checks above would also pass if E never opened
    // crafting at all.
    Fixture bare;
    bare.gs->hud.play.input.key_pressed(SDL_SCANCODE_E, InputClock::now());
    play_frame::interact(*bare.gs);
    EXPECT_TRUE(bare.p0().crafting.open) << "with nothing open E opens crafting";
}

TEST(MapKey, DetachedCameraKeepsMAndEscapeClosesTheMapBeforePausing) {
    Fixture f;
    // While the director is active toggle_map must leave the map shut; the same call opens it once
    // the flag is cleared.
    f.gs->replay.director.active = true;
    play_screens::toggle_map(*f.gs);
    EXPECT_FALSE(f.gs->hud.screens_ui.map.open);
    f.gs->replay.director.active = false;
    play_screens::toggle_map(*f.gs);
    // Stops here if the map did not open, since the closing check below would then pass without
    // proving anything.
    ASSERT_TRUE(f.gs->hud.screens_ui.map.open);
    f.key(SDL_SCANCODE_M, true);
    EXPECT_FALSE(f.gs->hud.screens_ui.map.open) << "M closes the map whose window holds the keyboard";
    play_screens::toggle_map(*f.gs);
    // One Escape does one thing: this one closes the map and stays in play, and the next, with
    // nothing open, pauses.
    f.key(SDL_SCANCODE_ESCAPE, true);
    EXPECT_FALSE(f.gs->hud.screens_ui.map.open);
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(f.gs->mode));
    f.key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(std::holds_alternative<PausedMode>(f.gs->mode));
}

// Escape walks back a level at a time: Graphics or "Your look" to the pause
// menu, the pause menu to the game, and never skips a level or reopens one.
TEST(EscapeWalk, PanelsOfThePauseMenuGoBackToItThenToTheGame) {
    const std::pair<const char*, std::function<void(GameState&)>> panels[] = {
        {"Graphics", [](GameState& g) { g.hud.ui.settings_open = true; }},
        {"Your look", [](GameState& g) { g.players.skins.panel.open = true; }},
    };
    for (const auto& [name, open] : panels) {
        Fixture f;
        f.key(SDL_SCANCODE_ESCAPE);
        ASSERT_TRUE(std::holds_alternative<PausedMode>(f.gs->mode)) << name;
        open(*f.gs);
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(std::holds_alternative<PausedMode>(f.gs->mode)) << name << ": back to the pause menu";
        // Both flags are checked whichever panel was opened, so Escape may not swap one for the
        // other.
        EXPECT_FALSE(f.gs->hud.ui.settings_open || f.gs->players.skins.panel.open) << name;
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(std::holds_alternative<PlayingMode>(f.gs->mode)) << name;
        EXPECT_TRUE(f.gs->display.cursor_captured) << name;
        // Pausing again shows that the panel was really closed earlier and not just hidden while
        // the game ran.
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(std::holds_alternative<PausedMode>(f.gs->mode)) << name;
        EXPECT_FALSE(f.gs->hud.ui.settings_open || f.gs->players.skins.panel.open) << name << ": the pause menu, not the panel";
    }
}

// In the lobby an open dropdown list closes first, then a dialog; only a bare
// lobby ends the program.
TEST(EscapeWalk, ALobbyDropdownClosesBeforeTheProgramEnds) {
    Fixture f;
    f.gs->release_cursor();
    f.gs->mode = MenuMode{};
    // The mode alone brings no lobby state, and lobby_frame dereferences this pointer.
    f.gs->hud.ui.lobby = std::make_unique<MenuState>();
    // One lobby frame with a dropdown's list open, as the Spawn chooser leaves it.
    auto lobby_frame = [&](bool open_list) {
        f.gs->gui->begin_frame(1280, 720, 1.0 / 3);
        (void)menu::draw_main_menu(*f.gs->gui, *f.gs->hud.ui.lobby);
        ImGui::Begin("##probe");
        // OpenPopup and BeginPopup must run inside the same window, because ImGui derives the
        // popup's id from it. An opened popup stays open over later frames until closed, so it is
        // asked for once.
        if (open_list) ImGui::OpenPopup("spawn list");
        if (ImGui::BeginPopup("spawn list")) {
            ImGui::TextUnformatted("In a forest");
            ImGui::EndPopup();
        }
        ImGui::End();
        f.gs->gui->end_frame_discard();
    };
    lobby_frame(true);
    ASSERT_TRUE(f.gs->gui->popup_open());
    f.key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(f.gs->display.quit_requested) << "Escape closed the list";
    // Draws another frame without asking for the list again, so a popup still open after it would
    // be one that Escape failed to close.
    lobby_frame(false);
    EXPECT_FALSE(f.gs->gui->popup_open());
    EXPECT_TRUE(std::holds_alternative<MenuMode>(f.gs->mode));

    // The dialog takes the next Escape for itself, so quitting needs one more press after it is
    // gone.
    f.gs->hud.ui.lobby->dialog = JoinGameDialog{"10.0.0.2:7700"};
    f.key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(std::holds_alternative<NoDialog>(f.gs->hud.ui.lobby->dialog));
    EXPECT_FALSE(f.gs->display.quit_requested);
    f.key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(f.gs->display.quit_requested) << "a bare lobby ends the program";
}

TEST(ChatKeys, PageUpAndDownScrollTheOpenLog) {
    Fixture f;
    ChatState& chat = f.gs->hud.screens_ui.chat;
    // Thirty lines leave room to scroll: two PageUps reach 16 and one PageDown returns to 8, so a
    // page is 8 lines and the log's end does not cut the count short.
    for (int i = 0; i < 30; ++i) chat.push_log({std::to_string(i), 0, ChatKind::Info});
    chat.open_with_prefix("");
    f.key(SDL_SCANCODE_PAGEUP);
    f.key(SDL_SCANCODE_PAGEUP);
    EXPECT_EQ(chat.scroll, 16u);
    f.key(SDL_SCANCODE_PAGEDOWN);
    EXPECT_EQ(chat.scroll, 8u);
    EXPECT_TRUE(chat.open);
}

TEST(DebugOverlay, LightIsReadOnTheFaceTheCrosshairIsOn) {
    Fixture f;
    f.gs->hud.debug_hud = true;
    f.gs->sim.world.mark_column_loaded(0, 0);
    f.gs->sim.world.set_block(4, 62, 4, block::STONE);
    // The light is set in the cell above the stone, not in the stone. The probe has to step from
    // the target along the normal, 62 + 1 = 63, to read 13.
    f.gs->sim.world.set_block_light_at(4, 63, 4, 13);
    f.p0().pick_target = BlockPos{4, 62, 4};
    f.p0().pick_normal = {0, 1, 0};
    EXPECT_EQ(play_screens::debug_probe(*f.gs, f.p0()).light, std::optional<std::uint8_t>(13)) << "a torch-lit floor";
}

}  // namespace screens_input_cases
}  // namespace morvatel
