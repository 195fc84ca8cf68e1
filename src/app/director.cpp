/*
 * Moves a filming camera that can stand in for player 1's view. Each frame run_director_frame
 * applies the key presses, works out a bounded time step and hands update the held keys, the mouse
 * motion and a snapshot of each player. update changes the pose according to the mode, and
 * view_camera turns that pose into a Camera. Keyframes are recorded from the same pose that
 * playback, through CameraPath::sample, later overwrites.
 */
#include "app/director.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/player_slot.hpp"

namespace morvatel {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Uniform Catmull-Rom: u = 0 gives p1 and u = 1 gives p2, while p0 and p3 only shape the slopes
// there. The values 0, 0, 10, 20 at u = 0.5 give 4.375.
float catmull_rom(float p0, float p1, float p2, float p3, float u) {
    return 0.5f * (2 * p1 + (p2 - p0) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                   (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u);
}

// The shorter way round: the difference wrapped into [-pi, pi).
float angle_lerp(float a, float b, float u) {
    // fmod keeps the sign of its dividend, so a negative rest is lifted by a full turn. From a = 3
    // to b = -3, d ends at about 3.42; less pi, that is a turn of 0.28 forward rather than 6 back.
    float d = std::fmod(b - a + PI, 2 * PI);
    if (d < 0) d += 2 * PI;
    return a + (d - PI) * u;
}

std::array<float, 3> forward_of(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

void look(DirectorCamera& d, const DirectorInput& in) {
    d.yaw -= in.look_dx;
    d.pitch = std::clamp(d.pitch - in.look_dy, -MAX_PITCH, MAX_PITCH);
}

}  // namespace

std::optional<PathSample> CameraPath::sample(float t) const {
    const auto& k = keyframes;
    if (k.empty()) return std::nullopt;
    auto whole = [](const Keyframe& f) { return PathSample{f.position, f.yaw, f.pitch, f.fov}; };
    if (k.size() == 1) return whole(k[0]);
    t = std::clamp(t, 0.0f, k.back().time);
    // From the second keyframe on, j becomes the first one at or after t, or else the last. With
    // times 0, 1 and 2, t = 1.5 gives j = 2, i = 1 and u = 0.5.
    std::size_t j = 1;
    while (j + 1 < k.size() && k[j].time < t) ++j;
    std::size_t i = j - 1;
    // The floor on the span keeps two keyframes with the same time from dividing by zero.
    float u = std::clamp((t - k[i].time) / std::max(k[j].time - k[i].time, 1e-6f), 0.0f, 1.0f);
    // At either end of the path the missing neighbour is replaced by the end keyframe itself.
    const Keyframe& p0 = k[i == 0 ? 0 : i - 1];
    const Keyframe& p1 = k[i];
    const Keyframe& p2 = k[j];
    const Keyframe& p3 = k[std::min(j + 1, k.size() - 1)];
    PathSample s;
    for (int a = 0; a < 3; ++a) s.position[a] = catmull_rom(p0.position[a], p1.position[a], p2.position[a], p3.position[a], u);
    s.fov = catmull_rom(p0.fov, p1.fov, p2.fov, p3.fov, u);
    s.yaw = angle_lerp(p1.yaw, p2.yaw, u);
    s.pitch = angle_lerp(p1.pitch, p2.pitch, u);
    return s;
}

void DirectorCamera::update(const DirectorInput& in, const std::vector<TargetSnapshot>& targets, float dt) {
    // The index may lie past the list; t is then null and the modes that track a player leave the
    // position where it was.
    const TargetSnapshot* t = target < targets.size() ? &targets[target] : nullptr;
    switch (mode) {
    case DirectorMode::FreeFly: {
        look(*this, in);
        auto f = forward_of(yaw, pitch);
        std::array<float, 3> m = {f[0] * in.forward + std::cos(yaw) * in.right, f[1] * in.forward + in.up,
                                  f[2] * in.forward - std::sin(yaw) * in.right};
        // Dividing by the length makes W with D as fast as W alone, and the threshold skips the
        // division when there is no movement.
        float len2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
        if (len2 > 1e-9f) {
            float step = fly_speed * (in.boost ? boost_factor : 1.0f) * dt / std::sqrt(len2);
            for (int a = 0; a < 3; ++a) position[a] += m[a] * step;
        }
        break;
    }
    case DirectorMode::Path: {
        if (!playing) break;
        path_time += dt * playback_rate;
        float last = path.keyframes.empty() ? 0.0f : path.keyframes.back().time;
        // With the last keyframe at 4 s, a time of 4.5 s wraps to 0.5 when looping and holds at 4
        // otherwise. A path whose last time is 0 takes the clamp, as fmod by zero gives NaN.
        if (looping && last > 0) path_time = std::fmod(path_time, last);
        else path_time = std::clamp(path_time, 0.0f, std::max(last, 0.0f));
        if (auto s = path.sample(path_time)) {
            position = s->position;
            yaw = s->yaw;
            pitch = s->pitch;
            fov = s->fov;
        }
        break;
    }
    case DirectorMode::Fixed: look(*this, in); break;
    case DirectorMode::Follow:
        if (t) {
            // The offset turns with the target's yaw: at yaw 0 the default {0, 2, 6} is 2 up and 6
            // towards +z, behind a player who faces -z.
            float c = std::cos(t->yaw), s = std::sin(t->yaw);
            const auto& o = follow_offset;
            position = {t->position[0] + o[0] * c + o[2] * s, t->position[1] + o[1], t->position[2] + o[2] * c - o[0] * s};
        }
        look(*this, in);
        break;
    case DirectorMode::Orbit: {
        orbit_yaw -= in.look_dx;
        orbit_pitch = std::clamp(orbit_pitch - in.look_dy, -MAX_PITCH, MAX_PITCH);
        if (in.forward != 0) orbit_distance = std::clamp(orbit_distance - dt * in.forward * fly_speed, 1.0f, 256.0f);
        if (t) {
            position = {t->position[0] + orbit_distance * std::sin(orbit_yaw) * std::cos(orbit_pitch),
                        t->position[1] + orbit_distance * std::sin(orbit_pitch),
                        t->position[2] + orbit_distance * std::cos(orbit_yaw) * std::cos(orbit_pitch)};
            std::array<float, 3> d = {t->position[0] - position[0], t->position[1] - position[1], t->position[2] - position[2]};
            float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (len2 > 1e-9f) {
                float l = std::sqrt(len2);
                // Undoes forward_of to get the angles that look at the target. The clamp keeps a
                // value rounded just past 1 from making asin return NaN.
                yaw = std::atan2(-d[0] / l, -d[2] / l);
                pitch = std::asin(std::clamp(d[1] / l, -1.0f, 1.0f));
            }
        }
        break;
    }
    case DirectorMode::Eyes:
        if (t) {
            position = t->position;
            yaw = t->yaw;
            pitch = t->pitch;
        }
        break;
    }
}

void DirectorCamera::add_keyframe() {
    auto& k = path.keyframes;
    float time = k.empty() ? 0.0f : k.back().time + 1.0f;
    auto at = std::upper_bound(k.begin(), k.end(), time, [](float t, const Keyframe& f) { return t < f.time; });
    k.insert(at, Keyframe{position, yaw, pitch, fov, time});
}

Camera DirectorCamera::view_camera(float settings_fov_y, float aspect) const {
    Camera c;
    c.eye = position;
    c.yaw = yaw;
    c.pitch = pitch;
    c.fov_y = fov > 1.0f ? fov : settings_fov_y;
    c.aspect = aspect;
    c.mode = CameraMode::FirstPerson;
    return c;
}

bool run_director_frame(DirectorCamera& d, const InputState& in, const std::vector<PlayerSlot>& slots,
                        float look_sensitivity, InputClock::time_point now) {
    if (in.f6_pressed) {
        if (d.active) {
            d.active = false;
            return false;
        }
        if (slots.empty()) return false;
        const Camera& c = slots[0].camera;
        d.position = c.eye;
        d.yaw = c.yaw;
        d.pitch = c.pitch;
        d.fov = c.fov_y;
        d.active = true;
        d.hide_gui = true;
        d.mode = DirectorMode::FreeFly;
        d.playing = false;
        // Without this, the first step after switching on again would be measured from the last
        // frame before the director was switched off.
        d.last_update.reset();
    }
    if (!d.active) return false;
    if (in.f9_pressed) d.mode = static_cast<DirectorMode>((static_cast<int>(d.mode) + 1) % 6);
    if (in.f8_pressed) d.hide_gui = !d.hide_gui;
    if (in.enter_pressed) d.add_keyframe();
    if (in.backspace_pressed) {
        d.path.keyframes.clear();
        d.playing = false;
    }
    // Starting and stopping both rewind to zero. Stopping leaves the mode alone, and in Path mode
    // update then holds the pose still.
    if (in.f12_pressed) {
        d.playing = !d.playing;
        d.path_time = 0;
        if (d.playing) d.mode = DirectorMode::Path;
    }
    if (in.f10_pressed) d.target = (d.target + 1) % static_cast<std::uint32_t>(std::max<std::size_t>(slots.size(), 1));

    // The first frame counts as 1/60 s. A clock that went back counts as 0, and a long stall is
    // cut to 0.1 s so the camera does not leap.
    float dt = 1.0f / 60.0f;
    if (d.last_update) dt = now < *d.last_update ? 0.0f : std::chrono::duration<float>(now - *d.last_update).count();
    d.last_update = now;
    dt = std::min(dt, 0.1f);

    auto key = [&](SDL_Scancode k) { return in.held(k) ? 1.0f : 0.0f; };
    DirectorInput di;
    di.look_dx = static_cast<float>(in.mouse_delta[0]) * look_sensitivity;
    di.look_dy = static_cast<float>(in.mouse_delta[1]) * look_sensitivity;
    di.forward = key(SDL_SCANCODE_W) - key(SDL_SCANCODE_S);
    di.right = key(SDL_SCANCODE_D) - key(SDL_SCANCODE_A);
    di.up = key(SDL_SCANCODE_SPACE) - key(SDL_SCANCODE_LSHIFT);
    di.boost = in.held(SDL_SCANCODE_LCTRL);
    std::vector<TargetSnapshot> targets;
    for (const PlayerSlot& s : slots)
        targets.push_back({{s.position[0], s.position[1] + EYE_HEIGHT, s.position[2]}, s.camera.yaw, s.camera.pitch});
    d.update(di, targets, dt);
    return d.active;
}

}  // namespace morvatel
