// Gamepads for up to four local players: the table of pads by stable index,
// the presses of this frame, and the intent a pad stands for.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/player_intent.hpp"

#include <SDL_events.h>

struct _SDL_GameController;

namespace morvatel {

using PadClock = std::chrono::steady_clock;

inline constexpr double TICK_PAD_FRAME_TIME = 0.05;
inline constexpr double FRAME_PAD_FRAME_TIME = 1.0 / 60.0;

struct GamepadState {
    std::optional<PadClock::time_point> last_south_press;
    std::array<float, 2> right_stick{};  // x, y; y up
    std::array<float, 2> left_stick{};
    float left_trigger = 0.0f;
    float right_trigger = 0.0f;
    bool connected = true;
    bool just_disconnected = false;
    bool south_pressed = false, east_pressed = false, west_pressed = false, north_pressed = false;
    bool start_pressed = false;
    bool left_bumper_pressed = false, right_bumper_pressed = false;
    bool south_held = false;
    bool left_stick_pressed = false;
    bool dpad_up_pressed = false, dpad_down_pressed = false, dpad_left_pressed = false, dpad_right_pressed = false;
    bool south_double_tap = false;
    bool sprint_toggle = false;
    bool sneak_toggle = false;

    // The one-shot flags live for one frame.
    void clear_presses();
};

// The library-neutral buttons and axes the game reads; anything else is Other.
enum class PadButton : std::uint8_t {
    South, East, West, North, Start, LeftBumper, RightBumper, LeftStick, RightStick,
    DpadUp, DpadDown, DpadLeft, DpadRight, Other
};
enum class PadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Other };

void pad_button_down(GamepadState& pad, PadButton button, PadClock::time_point now);
void pad_button_up(GamepadState& pad, PadButton button);
// Stick values are y up here; the library's y axis points down.
void pad_axis(GamepadState& pad, PadAxis axis, float value);

// Dead zone and edge snapping of one stick axis; NaN stays NaN.
float shape_stick(float v);

// The intent of one pad's state (frame_time in seconds scales the look).
PlayerIntent pad_intent(const GamepadState& pad, double frame_time);

struct GamepadSystem {
    std::vector<GamepadState> pads;  // by stable index

    // None for an index beyond the table or a pad that is not connected.
    std::optional<PlayerIntent> to_intent(std::size_t pad, double frame_time) const;
    bool connected(std::size_t pad) const { return pad < pads.size() && pads[pad].connected; }
    std::optional<std::size_t> first_connected() const;
};

// The gamepad library (SDL2's game-controller API) behind the table. A pad
// keeps its index for the run: the library never reuses an instance id, so a
// returning pad is known by its GUID plus serial (or device path).
class NativeBackend {
public:
    // Starts the library's game-controller part, retrying once; a second
    // failure leaves a backend without a library: the game runs without pads.
    static std::unique_ptr<NativeBackend> create();
    ~NativeBackend();
    NativeBackend(const NativeBackend&) = delete;
    NativeBackend& operator=(const NativeBackend&) = delete;

    bool available() const { return started_; }
    GamepadSystem& system() { return system_; }
    const GamepadSystem& system() const { return system_; }

    // Events the window loop drained before the frame; update() handles them first.
    void queue(const SDL_Event& event);
    // Clears the one-shot flags, then drains every pending controller event in order.
    void update();
    void handle(const SDL_Event& event);
    // The library's name of a pad, or empty.
    std::string name(std::size_t pad) const;

private:
    NativeBackend() = default;
    void connect(int device_index);
    void disconnect(std::int32_t instance_id);
    std::optional<std::size_t> index_of(std::int32_t instance_id) const;

    bool started_ = false;
    GamepadSystem system_;
    std::vector<std::int32_t> ids_;  // library instance id by pad index
    std::vector<std::string> identities_;  // GUID plus serial or path, by pad index
    std::vector<std::string> names_;
    std::vector<_SDL_GameController*> handles_;
    std::vector<SDL_Event> queued_;
};

bool is_controller_event(const SDL_Event& event);

}  // namespace morvatel
