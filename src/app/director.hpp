// The filming camera: a keyframed flight path and a free camera that flies,
// follows, orbits or looks through a player's eyes. Player 1's view shows it
// while it is on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/input.hpp"
#include "common/player_intent.hpp"

namespace morvatel {

struct Keyframe {
    std::array<float, 3> position{};
    float yaw = 0, pitch = 0, fov = 70, time = 0;
};
static_assert(sizeof(Keyframe) == 28);

struct PathSample {
    std::array<float, 3> position{};
    float yaw = 0, pitch = 0, fov = 70;
};

struct CameraPath {
    std::vector<Keyframe> keyframes;  // increasing time

    std::optional<PathSample> sample(float t) const;
};

struct TargetSnapshot {
    std::array<float, 3> position{};  // eye point
    float yaw = 0, pitch = 0;
};

enum class DirectorMode : std::uint8_t { FreeFly = 0, Path = 1, Fixed = 2, Follow = 3, Orbit = 4, Eyes = 5 };

struct DirectorInput {
    float look_dx = 0, look_dy = 0;
    float forward = 0, right = 0, up = 0;
    bool boost = false;
};

struct DirectorCamera {
    CameraPath path;
    bool playing = false;
    float path_time = 0;
    std::array<float, 3> position{};
    float yaw = 0, pitch = 0;
    float fov = 70;
    std::uint32_t target = 0;
    float fly_speed = 10.89f;
    float boost_factor = 2.0f;
    std::array<float, 3> follow_offset{0, 2, 6};
    float orbit_distance = 6.0f;
    float orbit_yaw = 0;
    float orbit_pitch = 0.3f;
    float playback_rate = 1.0f;
    bool active = false;
    bool looping = false;
    bool hide_gui = true;
    DirectorMode mode = DirectorMode::FreeFly;
    std::optional<InputClock::time_point> last_update;

    void update(const DirectorInput& input, const std::vector<TargetSnapshot>& targets, float dt);
    // Enter: a keyframe of the current pose, one second after the last.
    void add_keyframe();
    // The first-person camera player 1's viewport is drawn from while on.
    Camera view_camera(float settings_fov_y, float aspect) const;
};

struct PlayerSlot;

// One frame of the director's keys for player 1: F6 on/off, F9 mode, F8 GUI,
// Enter keyframe, Backspace clear, F12 playback, F10 target. Then the fly
// update. True when the director is on afterwards, so player 1's own play
// input must be silenced.
bool run_director_frame(DirectorCamera& director, const InputState& input, const std::vector<PlayerSlot>& slots,
                        float look_sensitivity, InputClock::time_point now);

}  // namespace morvatel
