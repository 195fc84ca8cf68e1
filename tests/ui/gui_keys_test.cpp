// Keys reach the GUI by their events: at a few frames a second a tap, a
// Shift+click or a Ctrl+A happens entirely between two passes and must still
// count in the next one.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/ui_kit.hpp"
#include "ui_fixture.hpp"

using namespace morvatel;

namespace {

SDL_Event key_event(bool down, SDL_Scancode code, std::uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

struct Gui {
    GuiIntegration gui{nullptr, nullptr, 1280, 720};
    void send(const SDL_Event& e) { gui.process_event(e); }
    void tap(SDL_Scancode code, std::uint16_t mod = KMOD_NONE) {
        send(key_event(true, code, mod));
        send(key_event(false, code, mod));
    }
    // Runs one pass and reports what the pass saw.
    template <class F>
    auto pass(F&& look) {
        gui.begin_frame(1280, 720, 1.0 / 3);
        auto seen = look();
        gui.end_frame_discard();
        return seen;
    }
};

struct Seen {
    bool pressed = false, down = false, shift = false, ctrl = false;
};

Seen look_at(SDL_Scancode code) {
    const ImGuiIO& io = ImGui::GetIO();
    return {ImGui::IsKeyPressed(code, false), ImGui::IsKeyDown(code), io.KeyShift, io.KeyCtrl};
}

}  // namespace

TEST(GuiKeys, PressesAndModifiersBetweenTwoPassesCountInTheNext) {
    Gui g;
    g.tap(SDL_SCANCODE_A);
    Seen first = g.pass([] { return look_at(SDL_SCANCODE_A); });
    EXPECT_TRUE(first.pressed) << "a tap inside one slow frame is seen";
    EXPECT_TRUE(first.down);
    Seen second = g.pass([] { return look_at(SDL_SCANCODE_A); });
    EXPECT_FALSE(second.pressed || second.down) << "and let go in the pass after";

    // Shift pressed and let go before a click is handled still makes it a Shift+click.
    g.send(key_event(true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
    g.send(key_event(false, SDL_SCANCODE_LSHIFT, KMOD_NONE));
    EXPECT_TRUE(g.pass([] { return look_at(SDL_SCANCODE_A); }).shift);
    EXPECT_FALSE(g.pass([] { return look_at(SDL_SCANCODE_A); }).shift);

    // Held across passes, a modifier stays on until its release is seen.
    g.send(key_event(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    EXPECT_TRUE(g.pass([] { return look_at(SDL_SCANCODE_A); }).ctrl);
    EXPECT_TRUE(g.pass([] { return look_at(SDL_SCANCODE_A); }).ctrl);
    g.send(key_event(false, SDL_SCANCODE_LCTRL, KMOD_NONE));
    EXPECT_TRUE(g.pass([] { return look_at(SDL_SCANCODE_A); }).ctrl) << "it was down during the interval";
    EXPECT_FALSE(g.pass([] { return look_at(SDL_SCANCODE_A); }).ctrl);

    // A key held over several passes is pressed once and down throughout.
    g.send(key_event(true, SDL_SCANCODE_B));
    EXPECT_TRUE(g.pass([] { return look_at(SDL_SCANCODE_B); }).pressed);
    Seen held = g.pass([] { return look_at(SDL_SCANCODE_B); });
    EXPECT_TRUE(held.down);
    EXPECT_FALSE(held.pressed);
    g.send(key_event(false, SDL_SCANCODE_B));
    EXPECT_FALSE(g.pass([] { return look_at(SDL_SCANCODE_B); }).down);
}

using JoinField = TempWorldsTest;

// The join dialog's address edits as a text field does: the example address
// is selected when the dialog opens, Ctrl+A selects it all again and typing
// replaces it, even when every key of it falls between two slow frames.
TEST_F(JoinField, CtrlAThenTypingReplacesTheAddress) {
    Gui g;
    MenuState s = MenuState::create();
    s.dialog = JoinGameDialog{std::string(DEFAULT_JOIN_ADDRESS)};
    auto lobby_pass = [&] { g.pass([&] { return (menu::draw_main_menu(g.gui, s), 0); }); };
    lobby_pass();
    lobby_pass();
    // The example address is selected as the field takes the keyboard.
    g.send(text_event("10.1.1.1:7700"));
    lobby_pass();
    ASSERT_TRUE(std::holds_alternative<JoinGameDialog>(s.dialog));
    EXPECT_EQ(std::get<JoinGameDialog>(s.dialog).address, "10.1.1.1:7700");

    g.send(key_event(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    g.tap(SDL_SCANCODE_A, KMOD_LCTRL);
    g.send(key_event(false, SDL_SCANCODE_LCTRL, KMOD_NONE));
    lobby_pass();
    g.send(text_event("127.0.0.1:7701"));
    lobby_pass();
    ASSERT_TRUE(std::holds_alternative<JoinGameDialog>(s.dialog));
    EXPECT_EQ(std::get<JoinGameDialog>(s.dialog).address, "127.0.0.1:7701");

    // Backspace after a select-all clears the field.
    g.send(key_event(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    g.tap(SDL_SCANCODE_A, KMOD_LCTRL);
    g.send(key_event(false, SDL_SCANCODE_LCTRL, KMOD_NONE));
    lobby_pass();
    g.tap(SDL_SCANCODE_BACKSPACE);
    lobby_pass();
    EXPECT_EQ(std::get<JoinGameDialog>(s.dialog).address, "");
}

// The Join dialog opens with the example as a hint only: Connect dials
// nobody until an address is typed, then the one typed.
TEST_F(JoinField, ConnectWaitsForAnAddressTyped) {
    Gui g;
    MenuState s = MenuState::create();
    std::optional<MenuAction> last;
    auto lobby_pass = [&] { g.pass([&] { return (last = menu::draw_main_menu(g.gui, s), 0); }); };
    lobby_pass();
    ui::press_for_test("Join Game");
    lobby_pass();
    lobby_pass();
    ASSERT_TRUE(std::holds_alternative<JoinGameDialog>(s.dialog));
    EXPECT_EQ(std::get<JoinGameDialog>(s.dialog).address, "");
    ui::press_for_test("Connect");
    lobby_pass();
    EXPECT_TRUE(std::holds_alternative<JoinGameDialog>(s.dialog)) << "nothing to dial";
    EXPECT_FALSE(last && std::holds_alternative<menu_action::JoinServer>(*last));
    ui::press_for_test("no such button");  // the press a greyed button left waiting

    g.send(text_event("127.0.0.1:17202"));
    lobby_pass();
    ui::press_for_test("Connect");
    lobby_pass();
    ASSERT_TRUE(last && std::holds_alternative<menu_action::JoinServer>(*last));
    EXPECT_EQ(std::get<menu_action::JoinServer>(*last).address, "127.0.0.1:17202");
}

// Keys typed right after clicking Join Game arrive whole and in order: those
// in the click's own frame, those in the dialog's first frame and those once
// its field has the keyboard, however the slow frames split them.
TEST_F(JoinField, KeysTypedWithTheClickArriveWhole) {
    const std::vector<std::vector<const char*>> splits = {
        {"127.0.0.1:17202", "", "", ""},
        {"12", "7.0.0", ".1:17", "202"},
        {"", "127.0.0.1:17202", "", ""},
        {"1", "", "27.0.0.1:17202", ""},
    };
    for (const auto& split : splits) {
        Gui g;
        MenuState s = MenuState::create();
        auto lobby_pass = [&] { g.pass([&] { return (menu::draw_main_menu(g.gui, s), 0); }); };
        lobby_pass();
        ui::press_for_test("Join Game");
        for (const char* keys : split) {
            if (*keys) g.send(text_event(keys));
            lobby_pass();
            ASSERT_TRUE(std::holds_alternative<JoinGameDialog>(s.dialog)) << split[0];
        }
        lobby_pass();
        lobby_pass();
        EXPECT_EQ(std::get<JoinGameDialog>(s.dialog).address, "127.0.0.1:17202") << split[0] << "|" << split[1];
    }
}
