// Keyboard and mouse state of the player at the keyboard, and the intent made
// from it. Keys are physical positions (SDL scancodes), whatever the layout.
#pragma once

#include <SDL_scancode.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "common/player_intent.hpp"

namespace morvatel {

using KeyCode = std::uint32_t;
using InputClock = std::chrono::steady_clock;

inline constexpr auto SPRINT_DOUBLE_TAP_MS = 300;
inline constexpr auto FLIGHT_DOUBLE_TAP_MS = 450;

struct InputState {
    std::optional<std::size_t> hotbar_pick;
    std::optional<InputClock::time_point> last_space_press;
    std::optional<InputClock::time_point> last_forward_press;
    std::unordered_set<KeyCode> held_keys;
    // Keys pressed since the last frame: a tap shorter than a slow frame still
    // counts as held for that frame.
    std::unordered_set<KeyCode> tapped_keys;
    std::array<double, 2> mouse_delta{};
    float scroll = 0.0f;
    bool cursor_captured = false;
    bool flight_toggle = false;
    bool sprint_latch = false;
    bool primary_pressed = false;
    bool secondary_pressed = false;
    bool primary_held = false;
    bool secondary_held = false;
    // One-shot key flags.
    bool e_pressed = false, q_pressed = false, q_rotate = false, e_rotate = false;
    bool b_pressed = false, g_pressed = false, m_pressed = false, p_pressed = false;
    bool k_pressed = false, v_pressed = false, z_pressed = false, x_pressed = false;
    bool o_pressed = false, tab_pressed = false, r_pressed = false, f5_pressed = false;
    bool map_pressed = false, challenge_board_pressed = false, rig_studio_pressed = false;
    bool summon_pressed = false, objective_pressed = false;
    bool f6_pressed = false, f9_pressed = false, f8_pressed = false, enter_pressed = false;
    bool f12_pressed = false, backspace_pressed = false, f10_pressed = false, f4_pressed = false;

    // Down now, or pressed at any time since the last frame.
    bool held(KeyCode key) const { return held_keys.contains(key) || tapped_keys.contains(key); }

    // A press that is not a key repeat.
    void key_pressed(KeyCode key, InputClock::time_point now);
    void key_released(KeyCode key);
    // button: 1 left, 3 right (SDL numbering); other buttons are ignored.
    void mouse_pressed(std::uint8_t button);
    void mouse_released(std::uint8_t button);
    void wheel_lines(float lines);
    void wheel_pixels(float pixels) { wheel_lines(pixels / 100.0f); }
    void mouse_motion(double dx, double dy);
    void focus_gained();
    void focus_lost();
    // Clears the one-shot part; everything held survives. Taps wait for a
    // frame that ran a tick, so a fast frame with none does not lose them.
    void end_frame(bool ticked = true);

    PlayerIntent to_intent() const;
};

// Folds a gamepad intent into the keyboard intent of the same player.
PlayerIntent merge_intents(PlayerIntent keyboard, const PlayerIntent& pad);

// The flags that a player with a panel open may not use.
void silence_movement(PlayerIntent& intent);

}  // namespace morvatel
