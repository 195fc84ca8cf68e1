/*
 * Feeds InputState hand-made key, mouse and wheel events and checks the PlayerIntent that
 * to_intent() makes of them. Events change the state, to_intent() reads it, and end_frame() then
 * drops what was meant for a single frame, so the order of these calls matters. Held keys and
 * buttons outlast end_frame() and go with a release or with focus_lost(). Times are passed in with
 * each key press, so double taps are tested without waiting. The last test leaves the state aside
 * and checks how merge_intents() joins two finished intents.
 */
#include <gtest/gtest.h>

#include "app/input.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
const InputClock::time_point T0 = InputClock::time_point{} + 100s;

// Both windows exclude their upper end: W latches at 299 ms but not at 300, and Space toggles at
// 449 ms but not at 450.
TEST(Input, DoubleTapsLatchSprintAndToggleFlight) {
    struct Case {
        const char* name;
        KeyCode key;
        std::vector<InputClock::duration> presses;  // since T0
        bool sprint_latch;
        bool flight_toggle;
    };
    const Case cases[] = {
        {"W twice 299 ms apart", SDL_SCANCODE_W, {0ms, 299ms}, true, false},
        {"W twice 300 ms apart", SDL_SCANCODE_W, {0ms, 300ms}, false, false},
        {"first W", SDL_SCANCODE_W, {0ms}, false, false},
        {"Space twice 449 ms apart", SDL_SCANCODE_SPACE, {0ms, 449ms}, false, true},
        {"Space twice 450 ms apart", SDL_SCANCODE_SPACE, {0ms, 450ms}, false, false},
        {"three Spaces 500 ms apart", SDL_SCANCODE_SPACE, {0ms, 500ms, 1000ms}, false, false},
    };
    for (const Case& c : cases) {
        InputState in;
        for (std::size_t k = 0; k < c.presses.size(); ++k) {
            // The release comes before each press but the first, so the key ends up held. A
            // release after the last W would clear the latch before it is checked.
            if (k > 0) in.key_released(c.key);
            in.key_pressed(c.key, T0 + c.presses[k]);
        }
        EXPECT_EQ(in.sprint_latch, c.sprint_latch) << c.name;
        EXPECT_EQ(in.flight_toggle, c.flight_toggle) << c.name;
    }
}

TEST(Input, SprintLatchLivesWhileWIsHeld) {
    InputState in;
    in.key_pressed(SDL_SCANCODE_W, T0);
    in.key_released(SDL_SCANCODE_W);
    in.key_pressed(SDL_SCANCODE_W, T0 + 299ms);
    EXPECT_TRUE(in.sprint_latch);
    EXPECT_TRUE(in.to_intent().sprint);
    in.end_frame();
    EXPECT_TRUE(in.sprint_latch) << "the latch is not one-shot";
    in.key_released(SDL_SCANCODE_W);
    EXPECT_FALSE(in.sprint_latch);

    InputState late;
    late.key_pressed(SDL_SCANCODE_W, T0);
    late.key_released(SDL_SCANCODE_W);
    late.key_pressed(SDL_SCANCODE_W, T0 + 300ms);
    EXPECT_FALSE(late.sprint_latch);

    // Losing focus with W down stops the player without a release event.
    in.key_pressed(SDL_SCANCODE_W, T0 + 1s);
    in.key_pressed(SDL_SCANCODE_W, T0 + 1100ms);
    in.primary_held = true;
    in.focus_lost();
    EXPECT_FALSE(in.sprint_latch);
    EXPECT_TRUE(in.held_keys.empty());
    EXPECT_FALSE(in.primary_held);
    EXPECT_EQ(in.to_intent().movement, (std::array<float, 2>{0, 0}));
}

TEST(Input, EachSpacePairsWithThePreviousOne) {
    InputState in;
    std::vector<bool> toggled;
    for (int i = 0; i < 3; ++i) {
        // Presses fall at 0, 200 and 400 ms, each gap inside the 450 ms window. The third pairs
        // with the second even though the second already toggled, so end_frame() must keep the
        // last press time while it drops the flag.
        in.key_pressed(SDL_SCANCODE_SPACE, T0 + i * 200ms);
        in.key_released(SDL_SCANCODE_SPACE);
        toggled.push_back(in.to_intent().toggle_flight);
        in.end_frame();
    }
    EXPECT_EQ(toggled, (std::vector<bool>{false, true, true}));
}

// movement[0] is forward, with W adding 1 and S taking 1 away; movement[1] is sideways, with D
// adding and A taking away. Opposite keys cancel, and a diagonal is not scaled to unit length: S
// with D gives {-1, 1}.
TEST(Input, MovementFromHeldKeys) {
    struct Case {
        std::vector<KeyCode> held;
        std::array<float, 2> movement;
    };
    const Case cases[] = {
        {{SDL_SCANCODE_W}, {1, 0}},
        {{SDL_SCANCODE_W, SDL_SCANCODE_S}, {0, 0}},
        {{SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D}, {-1, 0}},
        {{SDL_SCANCODE_A}, {0, -1}},
        {{SDL_SCANCODE_S, SDL_SCANCODE_D}, {-1, 1}},
    };
    for (const Case& c : cases) {
        InputState in;
        for (KeyCode k : c.held) in.key_pressed(k, T0);
        EXPECT_EQ(in.to_intent().movement, c.movement) << c.held.size() << " keys";
    }
}

TEST(Input, OneShotsLastOneFrameAndTheLaterDigitWins) {
    InputState in;
    in.cursor_captured = true;
    in.key_pressed(SDL_SCANCODE_3, T0);
    in.key_pressed(SDL_SCANCODE_7, T0);
    in.key_pressed(SDL_SCANCODE_E, T0);
    in.key_pressed(SDL_SCANCODE_Q, T0);
    in.key_pressed(SDL_SCANCODE_F5, T0);
    in.mouse_pressed(1);
    in.mouse_motion(3.0, -2.0);
    in.wheel_lines(1.0f);
    in.wheel_pixels(-50.0f);
    PlayerIntent i = in.to_intent();
    // Slots count from zero, so digit 7 is slot 6; it replaces the 2 that digit 3 asked for.
    EXPECT_EQ(i.hotbar_slot, std::optional<std::size_t>(6));
    EXPECT_TRUE(i.toggle_crafting && i.rotate_right && i.drop_item && i.rotate_left && i.cycle_camera);
    EXPECT_TRUE(i.primary_held);
    EXPECT_EQ(i.look_delta, (std::array<double, 2>{3.0, -2.0}));
    // One line and -50 pixels add up to 0.5, as 1 - 50 / 100, so 100 pixels count as one line.
    EXPECT_FLOAT_EQ(i.scroll, 0.5f);

    in.end_frame();
    PlayerIntent after = in.to_intent();
    EXPECT_FALSE(after.hotbar_slot);
    EXPECT_FALSE(after.toggle_crafting || after.drop_item || after.cycle_camera || in.primary_pressed);
    EXPECT_EQ(after.look_delta, (std::array<double, 2>{0, 0}));
    EXPECT_EQ(after.scroll, 0.0f);
    EXPECT_TRUE(after.primary_held) << "held flags survive the frame";
    EXPECT_TRUE(after.cursor_captured);
    EXPECT_TRUE(in.held(SDL_SCANCODE_3));
}

TEST(Input, AClickInsideOneFrameActsForThatFrameOnly) {
    for (std::uint8_t button : {std::uint8_t{1}, std::uint8_t{3}}) {
        InputState in;
        in.mouse_pressed(button);
        in.mouse_released(button);
        // The button is already up here, so the intent has to come from a record of the press that
        // lasts until end_frame().
        PlayerIntent i = in.to_intent();
        EXPECT_TRUE(button == 1 ? i.primary_held : i.secondary_held) << int(button);
        in.end_frame();
        i = in.to_intent();
        EXPECT_FALSE(i.primary_held || i.secondary_held) << int(button);
    }
}

// A key pressed and let go between two slow frames still acts for one frame,
// and for the next one too when a fast frame ran no tick to see it.
TEST(Input, ATapInsideOneFrameCountsAsHeldForThatFrame) {
    struct Case {
        const char* name;
        KeyCode key;
        bool (*shows)(const PlayerIntent&);
    };
    const Case cases[] = {
        {"W walks", SDL_SCANCODE_W, [](const PlayerIntent& i) { return i.movement[0] == 1.0f; }},
        {"A strafes", SDL_SCANCODE_A, [](const PlayerIntent& i) { return i.movement[1] == -1.0f; }},
        {"Space jumps", SDL_SCANCODE_SPACE, [](const PlayerIntent& i) { return i.jump; }},
        {"Shift sneaks", SDL_SCANCODE_LSHIFT, [](const PlayerIntent& i) { return i.sneak; }},
        {"Ctrl sprints", SDL_SCANCODE_LCTRL, [](const PlayerIntent& i) { return i.sprint; }},
    };
    for (const Case& c : cases) {
        InputState in;
        in.key_pressed(c.key, T0);
        in.key_released(c.key);
        // held_keys has already lost the key, so the tap must be remembered apart from it.
        EXPECT_FALSE(in.held_keys.contains(c.key)) << c.name;
        EXPECT_TRUE(c.shows(in.to_intent())) << c.name;
        in.end_frame(false);
        EXPECT_TRUE(c.shows(in.to_intent())) << c.name << ": a frame without a tick keeps it";
        in.end_frame(true);
        EXPECT_FALSE(c.shows(in.to_intent())) << c.name << ": gone after the frame that ticked";
    }
    // A held key is unaffected by the frame's end.
    InputState held;
    held.key_pressed(SDL_SCANCODE_W, T0);
    held.end_frame(true);
    EXPECT_EQ(held.to_intent().movement[0], 1.0f);
}

TEST(Input, MergingAGamepadIntent) {
    PlayerIntent kb;
    kb.movement = {1, 0};
    kb.look_delta = {2, 0};
    kb.scroll = -2;
    kb.cursor_captured = false;
    PlayerIntent pad;
    pad.cursor_captured = true;
    pad.scroll = 1;
    pad.jump = true;

    // 0.005 counts as a stick at rest and 0.02 further down as a push, so the threshold lies
    // between them. Past it the pad's movement replaces that of the keys instead of adding to it.
    pad.movement = {0.005f, 0};
    PlayerIntent m = merge_intents(kb, pad);
    EXPECT_EQ(m.movement, kb.movement) << "a stick at rest leaves the keys";
    // Scroll adds up, -2 + 1 = -1, as does look_delta below, 2 + 0.5 = 2.5. cursor_captured stays
    // at the keyboard's false although the pad says true.
    EXPECT_FLOAT_EQ(m.scroll, -1.0f);
    EXPECT_FALSE(m.cursor_captured);
    EXPECT_TRUE(m.jump);

    pad.movement = {0.02f, 0};
    pad.look_delta = {0.5, 0.25};
    pad.hotbar_slot = 4;
    m = merge_intents(kb, pad);
    EXPECT_EQ(m.movement, pad.movement);
    EXPECT_EQ(m.look_delta, (std::array<double, 2>{2.5, 0.25}));
    EXPECT_EQ(m.hotbar_slot, std::optional<std::size_t>(4));
}

}  // namespace
}  // namespace morvatel
