/*
 * Builds the numbers a frame is drawn with: camera matrices and axes, sunlight, culling planes and
 * split-screen rectangles. from_camera settles the eye position and field of view, then
 * camera_uniform_for_view combines the view and projection matrices. Matrices are column-major,
 * with row r of column c at index c * 4 + r, and Frustum reads its rows by the same rule. Depth
 * runs from 0 to 1, which both the projection and the near plane depend on.
 */
#include "render/camera_uniform.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/log.hpp"

namespace morvatel {

CameraUniform CameraUniform::initial() {
    CameraUniform u;
    u.view_proj = mat4_identity();
    u.camera_pos = {0, 0, 0, 0};
    u.sun_dir = {0.3f, 1.0f, 0.5f, 1.0f};
    u.fog = {128.0f, 160.0f, 96.0f, 140.0f};
    u.params = {1.0f, 0, 0, 0};
    u.cam_right = {1.0f, 0, 0, 0};
    u.cam_up = {0, 1.0f, 0, 0};
    return u;
}

Mat4 mat4_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Gives a times b, so the product applies b to a point first. That is why the projection is passed
// before the view.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

Mat4 perspective_rh_zo(float fov_y, float aspect, float n, float f) {
    float t = 1.0f / std::tan(fov_y * 0.5f);
    Mat4 m{};
    m[0] = t / aspect;
    m[5] = t;
    // Together with m[14] this maps the near distance to depth 0 and the far one to 1. At z = -n
    // the two terms cancel; at z = -f they sum to f, and w is also f. `n` and `f` must differ.
    m[10] = f / (n - f);
    m[11] = -1;
    m[14] = n * f / (n - f);
    return m;
}

namespace {
std::array<float, 3> sub(std::array<float, 3> a, std::array<float, 3> b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
std::array<float, 3> cross(std::array<float, 3> a, std::array<float, 3> b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(std::array<float, 3> a, std::array<float, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
std::array<float, 3> normalize(std::array<float, 3> a) {
    float l = std::sqrt(dot(a, a));
    return l > 0 ? std::array<float, 3>{a[0] / l, a[1] / l, a[2] / l} : a;
}
}  // namespace

Mat4 look_at_rh(std::array<float, 3> eye, std::array<float, 3> target, std::array<float, 3> up) {
    auto f = normalize(sub(target, eye));
    auto s = normalize(cross(f, up));
    auto u = cross(s, f);
    // The rows are right, up and backward, so the camera looks along negative z. The dot products
    // move the eye to the origin.
    return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

CameraUniform camera_uniform_for_view(std::array<float, 3> eye, float yaw, float pitch, float fov_y_degrees, float aspect,
                                      float z_near, float z_far) {
    // Stops one degree short of straight up or down, where forward would be parallel to the up
    // vector and the cross product would vanish.
    pitch = std::clamp(pitch, -1.553343f, 1.553343f);
    // Yaw 0 with pitch 0 looks along (0, 0, -1); a positive quarter turn of yaw looks along (-1,
    // 0, 0).
    std::array<float, 3> forward = {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    auto view = look_at_rh(eye, {eye[0] + forward[0], eye[1] + forward[1], eye[2] + forward[2]}, {0, 1, 0});
    auto proj = perspective_rh_zo(fov_y_degrees * 0.017453292f, aspect, z_near, z_far);
    // Sun, fog and params keep their initial values, so a caller that wants others must set them
    // afterwards.
    CameraUniform u = CameraUniform::initial();
    u.view_proj = mat4_mul(proj, view);
    u.camera_pos = {eye[0], eye[1], eye[2], 0};
    auto right = cross(forward, {0, 1, 0});
    right = dot(right, right) < 1e-6f ? std::array<float, 3>{1, 0, 0} : normalize(right);
    auto up = cross(right, forward);
    up = dot(up, up) < 1e-12f ? std::array<float, 3>{0, 0, 0} : normalize(up);
    u.cam_right = {right[0], right[1], right[2], 0};
    u.cam_up = {up[0], up[1], up[2], 0};
    return u;
}

CameraUniform CameraUniform::from_camera(const Camera& c) {
    auto desired = c.desired_render_eye();
    // Fraction 0 leaves the view at the camera's own eye and 1 puts it at the desired spot.
    // Heights of 10 and 14 with 0.5 give 12.
    std::array<float, 3> eye = {c.eye[0] + (desired[0] - c.eye[0]) * c.collision_fraction,
                                c.eye[1] + (desired[1] - c.eye[1]) * c.collision_fraction,
                                c.eye[2] + (desired[2] - c.eye[2]) * c.collision_fraction};
    float fov = c.zooming ? c.zoom_fov : c.fov_y;
    // Looking down has negative pitch and widens the view: pitch -1 with a factor of 10 would add
    // 10, capped at 8, while pitch 1 would take away 10, held to 6. Free-look does not count here.
    if (c.mode != CameraMode::FirstPerson) fov += c.fov_boost + std::clamp(-c.pitch * c.fov_pitch_factor, -6.0f, 8.0f);
    // The view direction includes free-look, as the eye placement does.
    return camera_uniform_for_view(eye, c.yaw + c.freelook_yaw, c.pitch + c.freelook_pitch, fov, c.aspect, c.z_near,
                                   c.z_far);
}

// One day is 24000 units. At 12000 s is 1 and brightness 1; at 6000 s is about 0 and brightness
// 0.15; at 0 s is -1 and brightness is held at 0.05. The direction's height has its own floor, so
// the light never comes from below.
std::array<float, 4> compute_sun(std::uint32_t time_of_day) {
    float angle = static_cast<float>(time_of_day) / 24000.0f * 2.0f * std::numbers::pi_v<float>;
    float s = std::sin(angle - std::numbers::pi_v<float> / 2);
    auto dir = normalize({0.5f * std::cos(angle), std::max(s, 0.05f), 0.3f});
    float b = std::clamp(0.15f + (s > 0 ? 0.85f * s : 0.15f * s), 0.05f, 1.0f);
    return {dir[0], dir[1], dir[2], b};
}

// Each plane is one clip-space limit written as a sum or difference of rows, such as x >= -w from
// r3 + r0. The near plane is r2 alone because depth starts at 0. Planes are not normalized, so
// only the sign of a result has meaning, not its size.
Frustum Frustum::from_view_proj(const Mat4& m) {
    auto row = [&](int i) { return std::array<float, 4>{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
    auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    auto add = [](auto a, auto b) { return std::array<float, 4>{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; };
    auto sub4 = [](auto a, auto b) { return std::array<float, 4>{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; };
    return {{add(r3, r0), sub4(r3, r0), add(r3, r1), sub4(r3, r1), r2, sub4(r3, r2)}};
}

// Tests for overlap, not full containment. For each plane it takes the corner farthest along the
// normal; if even that lies behind, the whole box is out. With plane (1, 0, 0, -5), a box spanning
// x 2 to 4 gives -1 and is rejected, while 2 to 6 gives 1 and stays. A box near a frustum corner
// may pass though it is outside.
bool Frustum::contains_aabb(std::array<float, 3> mn, std::array<float, 3> mx) const {
    for (const auto& p : planes) {
        float x = p[0] >= 0 ? mx[0] : mn[0];
        float y = p[1] >= 0 ? mx[1] : mn[1];
        float z = p[2] >= 0 ? mx[2] : mn[2];
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0) return false;
    }
    return true;
}

std::vector<Screen> compute_screen_layout(std::size_t count, std::uint32_t w, std::uint32_t h) {
    // The right and lower parts take the remainder, so odd sizes leave no gap: a width of 1281
    // splits into 640 and 641.
    std::uint32_t hw = w / 2, hh = h / 2;
    switch (count) {
    case 1: return {{0, 0, w, h, 0}};
    case 2: return {{0, 0, hw, h, 0}, {hw, 0, w - hw, h, 1}};
    case 3:
    case 4: {
        std::vector<Screen> s = {{0, 0, hw, hh, 0}, {hw, 0, w - hw, hh, 1}, {0, hh, hw, h - hh, 2}, {hw, hh, w - hw, h - hh, 3}};
        // Three players use the four-way grid with its last quarter left uncovered.
        s.resize(count);
        return s;
    }
    default:
        log::get("morvatel_engine::screen")->warn("Only 1-4 players supported, got {}", count);
        return {{0, 0, w, h, 0}};
    }
}

}  // namespace morvatel
