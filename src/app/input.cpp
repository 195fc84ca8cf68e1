/*
 * Gathers key, mouse and wheel events into held sets, one-shot flags and running totals, and reads
 * them out as a PlayerIntent. Events change the state as they arrive, and to_intent reads it
 * without changing it. end_frame then clears the one-shot part, so the intent has to be taken
 * before that call or the frame's presses are lost. A finished intent can be joined with a second
 * one by merge_intents and partly blanked by silence_movement.
 */
#include "app/input.hpp"

#include <cmath>

namespace morvatel {

namespace {

// With no earlier press the answer is false, so a first tap triggers nothing. The gap is cut to
// whole milliseconds and the limit is exclusive: against 300, a gap of 299.9 ms counts as 299 and
// passes, while 300 ms fails.
bool within(std::optional<InputClock::time_point> last, InputClock::time_point now, long limit_ms) {
    if (!last) return false;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last).count();
    return ms < limit_ms;
}

}  // namespace

// The key goes into both sets, so a press and release between two frames still reads as held. Key
// repeats must be filtered out by the caller: repeats of a held W would fall within the double-tap
// limit and latch the sprint.
void InputState::key_pressed(KeyCode key, InputClock::time_point now) {
    held_keys.insert(key);
    tapped_keys.insert(key);
    // SDL numbers the scancodes of 1 to 9 in a row, so the difference is a zero-based slot: the 1
    // key gives 0 and the 9 key gives 8.
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) {
        hotbar_pick = key - SDL_SCANCODE_1;
        return;
    }
    switch (key) {
    case SDL_SCANCODE_W:
        // The test has to come before the time is stored, or the press would be compared with
        // itself and count as a double tap at once.
        if (within(last_forward_press, now, SPRINT_DOUBLE_TAP_MS)) sprint_latch = true;
        last_forward_press = now;
        break;
    case SDL_SCANCODE_SPACE:
        if (within(last_space_press, now, FLIGHT_DOUBLE_TAP_MS)) flight_toggle = true;
        last_space_press = now;
        break;
    // E and Q set two flags because to_intent reports one press under two meanings: E as
    // toggle_crafting and rotate_right, Q as drop_item and rotate_left.
    case SDL_SCANCODE_E: e_pressed = e_rotate = true; break;
    case SDL_SCANCODE_Q: q_pressed = q_rotate = true; break;
    case SDL_SCANCODE_M: m_pressed = map_pressed = true; break;
    case SDL_SCANCODE_B: b_pressed = true; break;
    case SDL_SCANCODE_G: g_pressed = true; break;
    case SDL_SCANCODE_P: p_pressed = true; break;
    case SDL_SCANCODE_K: k_pressed = true; break;
    case SDL_SCANCODE_V: v_pressed = true; break;
    case SDL_SCANCODE_Z: z_pressed = true; break;
    case SDL_SCANCODE_X: x_pressed = true; break;
    case SDL_SCANCODE_O: o_pressed = true; break;
    case SDL_SCANCODE_TAB: tab_pressed = true; break;
    case SDL_SCANCODE_R: r_pressed = true; break;
    case SDL_SCANCODE_F5: f5_pressed = true; break;
    case SDL_SCANCODE_J: challenge_board_pressed = true; break;
    case SDL_SCANCODE_Y: rig_studio_pressed = true; break;
    case SDL_SCANCODE_N: summon_pressed = true; break;
    case SDL_SCANCODE_H: objective_pressed = true; break;
    case SDL_SCANCODE_F6: f6_pressed = true; break;
    case SDL_SCANCODE_F9: f9_pressed = true; break;
    case SDL_SCANCODE_F8: f8_pressed = true; break;
    case SDL_SCANCODE_RETURN: enter_pressed = true; break;
    case SDL_SCANCODE_F12: f12_pressed = true; break;
    case SDL_SCANCODE_BACKSPACE: backspace_pressed = true; break;
    case SDL_SCANCODE_F10: f10_pressed = true; break;
    case SDL_SCANCODE_F4: f4_pressed = true; break;
    default: break;
    }
}

// tapped_keys is left alone, so a key already let go still counts for the frame in which it was
// pressed.
void InputState::key_released(KeyCode key) {
    held_keys.erase(key);
    if (key == SDL_SCANCODE_W) sprint_latch = false;
}

void InputState::mouse_pressed(std::uint8_t button) {
    if (button == 1) primary_pressed = primary_held = true;
    else if (button == 3) secondary_pressed = secondary_held = true;
}

void InputState::mouse_released(std::uint8_t button) {
    if (button == 1) primary_held = false;
    else if (button == 3) secondary_held = false;
}

void InputState::wheel_lines(float lines) {
    // One NaN or infinity would spoil the sum for the rest of the frame, so such amounts are
    // dropped.
    if (std::isfinite(lines)) scroll += lines;
}

void InputState::mouse_motion(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    mouse_delta[0] += dx;
    mouse_delta[1] += dy;
}

void InputState::focus_gained() { mouse_delta = {}; }

// A release made while another window has the focus may not arrive here, and the key or button
// would then stay down, so all that is held is let go. The one-shot flags wait for end_frame.
void InputState::focus_lost() {
    held_keys.clear();
    tapped_keys.clear();
    sprint_latch = false;
    primary_held = secondary_held = false;
    mouse_delta = {};
}

void InputState::end_frame(bool ticked) {
    hotbar_pick.reset();
    if (ticked) tapped_keys.clear();
    flight_toggle = primary_pressed = secondary_pressed = false;
    mouse_delta = {};
    scroll = 0.0f;
    e_pressed = q_pressed = q_rotate = e_rotate = false;
    b_pressed = g_pressed = m_pressed = p_pressed = false;
    k_pressed = v_pressed = z_pressed = x_pressed = false;
    o_pressed = tab_pressed = r_pressed = f5_pressed = false;
    map_pressed = challenge_board_pressed = rig_studio_pressed = false;
    summon_pressed = objective_pressed = false;
    f6_pressed = f9_pressed = f8_pressed = enter_pressed = false;
    f12_pressed = backspace_pressed = f10_pressed = f4_pressed = false;
}

PlayerIntent InputState::to_intent() const {
    PlayerIntent i;
    i.hotbar_slot = hotbar_pick;
    i.look_delta = mouse_delta;
    // Opposite keys cancel, so W with S gives 0. Diagonals are not scaled: W with D gives {1, 1}.
    float fwd = (held(SDL_SCANCODE_W) ? 1.0f : 0.0f) - (held(SDL_SCANCODE_S) ? 1.0f : 0.0f);
    float right = (held(SDL_SCANCODE_D) ? 1.0f : 0.0f) - (held(SDL_SCANCODE_A) ? 1.0f : 0.0f);
    i.movement = {fwd, right};
    i.scroll = scroll;
    i.sprint = sprint_latch || held(SDL_SCANCODE_LCTRL);
    i.sneak = held(SDL_SCANCODE_LSHIFT);
    i.jump = held(SDL_SCANCODE_SPACE);
    i.jump_pressed = i.jump;
    i.toggle_flight = flight_toggle;
    // A click pressed and let go inside one slow frame still counts for that frame.
    i.primary_held = primary_held || primary_pressed;
    i.secondary_held = secondary_held || secondary_pressed;
    i.toggle_crafting = e_pressed;
    i.drop_item = q_pressed;
    i.cursor_captured = cursor_captured;
    i.rotate_left = q_rotate;
    i.rotate_right = e_rotate;
    i.key_b = b_pressed;
    i.key_g = g_pressed;
    i.cycle_mirror = m_pressed;
    i.key_p = p_pressed;
    i.key_k = k_pressed;
    i.key_v = v_pressed;
    i.key_z = z_pressed;
    i.key_x = x_pressed;
    i.key_o = o_pressed;
    i.key_tab = tab_pressed;
    i.key_r = r_pressed;
    i.cycle_camera = f5_pressed;
    return i;
}

// Movement is replaced, not added: keyboard {1, 0} with b at {0.5, 0.5} gives {0.5, 0.5}. While
// both of b's axes are within 0.01 of zero, the movement in a stands.
PlayerIntent merge_intents(PlayerIntent a, const PlayerIntent& b) {
    if (std::abs(b.movement[0]) > 0.01f || std::abs(b.movement[1]) > 0.01f) a.movement = b.movement;
    if (std::abs(b.look_delta[0]) > 0.001 || std::abs(b.look_delta[1]) > 0.001) {
        a.look_delta[0] += b.look_delta[0];
        a.look_delta[1] += b.look_delta[1];
    }
    if (b.hotbar_slot) a.hotbar_slot = b.hotbar_slot;
    a.scroll += b.scroll;
    // Neither of these two is in the list below, and both are put back after it, so b's values for
    // them do not reach the result.
    auto keep_captured = a.cursor_captured;
    auto keep_v = a.key_v;
    // Pairs a pointer into a with b's value and joins them with "or". A flag missing from this
    // list keeps a's value, so a new one in PlayerIntent has to be added here.
    for (auto [x, y] : {std::pair{&a.sprint, b.sprint}, {&a.sneak, b.sneak}, {&a.jump, b.jump},
                        {&a.jump_pressed, b.jump_pressed}, {&a.toggle_flight, b.toggle_flight},
                        {&a.primary_held, b.primary_held}, {&a.secondary_held, b.secondary_held},
                        {&a.toggle_crafting, b.toggle_crafting}, {&a.drop_item, b.drop_item},
                        {&a.pad_start, b.pad_start}, {&a.pad_north, b.pad_north},
                        {&a.rotate_left, b.rotate_left}, {&a.rotate_right, b.rotate_right}, {&a.key_b, b.key_b},
                        {&a.key_g, b.key_g}, {&a.cycle_mirror, b.cycle_mirror}, {&a.key_p, b.key_p},
                        {&a.key_k, b.key_k}, {&a.key_z, b.key_z}, {&a.key_x, b.key_x}, {&a.key_o, b.key_o},
                        {&a.key_tab, b.key_tab}, {&a.key_r, b.key_r}, {&a.cycle_camera, b.cycle_camera}})
        *x = *x || y;
    a.cursor_captured = keep_captured;
    a.key_v = keep_v;
    return a;
}

// The hotbar pick, scroll, toggle_crafting and the rotate flags pass through, so a Q press loses
// its drop_item but keeps its rotate_left.
void silence_movement(PlayerIntent& i) {
    i.look_delta = {};
    i.movement = {};
    i.sprint = i.sneak = i.jump = i.jump_pressed = i.toggle_flight = false;
    i.primary_held = i.secondary_held = i.drop_item = i.pad_north = i.cycle_camera = false;
}

}  // namespace morvatel
