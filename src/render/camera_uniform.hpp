// What a viewport needs of a camera: the 160-byte uniform block the shaders
// read, the culling frustum made from its matrix, and the split-screen layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/player_intent.hpp"

namespace morvatel {

using Mat4 = std::array<float, 16>;  // column-major

struct CameraUniform {
    Mat4 view_proj{};
    std::array<float, 4> camera_pos{};  // w > 0.5: the eye is under water
    std::array<float, 4> sun_dir{};     // w: sky brightness
    std::array<float, 4> fog{};         // terrain start, end; water start, end
    std::array<float, 4> params{};      // x: user brightness
    std::array<float, 4> cam_right{};
    std::array<float, 4> cam_up{};

    // What every camera buffer holds until the frame writes real values.
    static CameraUniform initial();
    // The view of a player's camera: the mode's eye pulled in by the collision
    // fraction, the zoom or third-person field of view, and the fixed members
    // at their defaults for the frame to replace.
    static CameraUniform from_camera(const Camera& camera);
};
static_assert(sizeof(CameraUniform) == 160);

Mat4 mat4_identity();
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
// Right-handed perspective with depth 0..1.
Mat4 perspective_rh_zo(float fov_y_radians, float aspect, float z_near, float z_far);
Mat4 look_at_rh(std::array<float, 3> eye, std::array<float, 3> target, std::array<float, 3> up);

// A first-person view from eye looking along yaw (0 = -z) and pitch (up
// positive), with the fixed members at their defaults.
CameraUniform camera_uniform_for_view(std::array<float, 3> eye, float yaw, float pitch, float fov_y_degrees, float aspect,
                                      float z_near = 0.1f, float z_far = 1000.0f);

// Direction toward the sun (xyz, normalised) and sky brightness (w).
std::array<float, 4> compute_sun(std::uint32_t time_of_day);

struct Frustum {
    // left, right, bottom, top, near, far; a point is inside when a·p + d >= 0.
    std::array<std::array<float, 4>, 6> planes{};

    static Frustum from_view_proj(const Mat4& m);
    bool contains_aabb(std::array<float, 3> min, std::array<float, 3> max) const;
};

// One split-screen viewport in window pixels, for player slot `index`.
struct Screen {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::size_t index = 0;
    friend bool operator==(const Screen&, const Screen&) = default;
};

std::vector<Screen> compute_screen_layout(std::size_t count, std::uint32_t width, std::uint32_t height);

}  // namespace morvatel
