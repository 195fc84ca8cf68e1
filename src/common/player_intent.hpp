// A player's command for one frame or tick, the play mode the world runs
// under, and the per-player camera. Plain values: the input layer builds them,
// the simulation and the renderer only read them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvatel {

// Each flag tells that the thing happened, or is held, in this frame or tick.
struct PlayerIntent {
    std::optional<std::size_t> hotbar_slot;   // select this hotbar slot (0..8)
    std::array<double, 2> look_delta{};       // pointer motion sense: x right, y down
    std::array<float, 2> movement{};          // forward, right; each -1..1
    float scroll = 0.0f;
    bool sprint = false;
    bool sneak = false;                       // also descends while flying
    bool jump = false;                        // also ascends while flying or swimming
    bool jump_pressed = false;
    bool toggle_flight = false;
    bool primary_held = false;
    bool secondary_held = false;
    bool toggle_crafting = false;
    bool drop_item = false;
    bool pad_start = false;
    bool pad_north = false;
    bool cursor_captured = false;
    bool rotate_left = false;
    bool rotate_right = false;
    bool key_b = false;
    bool key_g = false;
    bool cycle_mirror = false;
    bool key_p = false;
    bool key_k = false;
    bool key_v = false;
    bool key_z = false;
    bool key_x = false;
    bool key_o = false;
    bool key_tab = false;
    bool key_r = false;
    bool cycle_camera = false;

    friend bool operator==(const PlayerIntent&, const PlayerIntent&) = default;
};

enum class PlayMode : std::uint8_t { Survival = 0, Creative = 1, Adventure = 2, Spectator = 3 };
constexpr std::uint32_t variant_count(PlayMode) { return 4; }

// The variant name, as logs show it.
constexpr std::string_view play_mode_name(PlayMode m) {
    constexpr std::array<std::string_view, 4> NAMES = {"Survival", "Creative", "Adventure", "Spectator"};
    return NAMES[static_cast<std::size_t>(m) & 3];
}
// The lower-case text a world's metadata stores.
constexpr std::string_view play_mode_meta_text(PlayMode m) {
    constexpr std::array<std::string_view, 4> TEXTS = {"survival", "creative", "adventure", "spectator"};
    return TEXTS[static_cast<std::size_t>(m) & 3];
}
// Any text the metadata may hold; unknown text plays as Survival.
constexpr PlayMode play_mode_from_meta_text(std::string_view text) {
    if (text == "creative") return PlayMode::Creative;
    if (text == "adventure") return PlayMode::Adventure;
    if (text == "spectator") return PlayMode::Spectator;
    return PlayMode::Survival;
}

enum class CameraMode : std::uint8_t { FirstPerson = 0, OverShoulder = 1, OrbitBehind = 2 };
constexpr std::uint32_t variant_count(CameraMode) { return 3; }

inline constexpr float MAX_PITCH = 1.553343f;
inline constexpr float EYE_HEIGHT = 1.62f;

// One player's view. Angles in radians unless stated.
struct Camera {
    float distance_scale = 1.0f;
    float fov_boost = 0.0f;               // degrees, third person only
    float distance_pitch_factor = 0.0f;
    float fov_pitch_factor = 0.0f;
    std::array<float, 3> eye{};           // first-person eye: body feet + EYE_HEIGHT
    float yaw = 0.0f;                     // 0 looks along -z
    float pitch = 0.0f;                   // up positive
    float fov_y = 70.0f;                  // degrees
    float aspect = 16.0f / 9.0f;
    float z_near = 0.1f;
    float z_far = 1000.0f;
    float collision_fraction = 1.0f;      // share of the third-person offset free of blocks
    float freelook_yaw = 0.0f;
    float freelook_pitch = 0.0f;
    float recentre_timer = 0.0f;          // seconds
    float third_person_distance = 1.0f;
    float auto_centre_speed = 2.5f;       // radians per second
    float auto_centre_delay = 1.0f;       // seconds
    float zoom_fov = 20.0f;               // degrees
    CameraMode mode = CameraMode::FirstPerson;
    bool zooming = false;

    // The eye point of the camera mode before walls pull it in.
    std::array<float, 3> desired_render_eye() const {
        if (mode == CameraMode::FirstPerson) return eye;
        float p = std::clamp(pitch + freelook_pitch, -MAX_PITCH, MAX_PITCH);
        float y = yaw + freelook_yaw;
        float distance = std::clamp(1.0f - distance_pitch_factor * pitch, 0.6f, 1.5f) * distance_scale *
                         third_person_distance;
        std::array<float, 3> forward = {-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)};
        if (mode == CameraMode::OverShoulder) {
            std::array<float, 3> right = {std::cos(y), 0.0f, -std::sin(y)};
            return {eye[0] - forward[0] * 2.5f * distance + right[0] * 0.65f,
                    eye[1] - forward[1] * 2.5f * distance + 0.25f,
                    eye[2] - forward[2] * 2.5f * distance + right[2] * 0.65f};
        }
        return {eye[0] - forward[0] * 4.0f * distance, eye[1] - forward[1] * 4.0f * distance + 0.4f,
                eye[2] - forward[2] * 4.0f * distance};
    }
};

}  // namespace morvatel
