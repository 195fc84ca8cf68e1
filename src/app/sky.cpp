/*
 * Works out the sky's brightness, sun direction and clear colour from the time of day, the fading
 * of a lightning flash, and fog ranges. Each function works from its arguments alone, except that
 * effects_dt also moves its caller's clock mark forward.
 */
#include "app/sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/world.hpp"

namespace morvatel {

SkyLight compute_sky_light(std::string_view time_lock, std::uint32_t time_of_day, float lightning_flash) {
    SkyLight out;
    float t = static_cast<float>(effective_world_time(time_lock, time_of_day));
    float a = t / 24000.0f * 2.0f * std::numbers::pi_v<float>;
    float s = std::sin(a - std::numbers::pi_v<float> / 2.0f);
    float c = std::cos(a);
    // Tick 12000 gives s = 1 and daylight 0.15 + 0.85 = 1.0, and tick 0 gives s = -1 and daylight
    // 0. At ticks 6000 and 18000 both branches meet at 0.15, so dawn and dusk have no jump.
    out.daylight = 0.15f + (s > 0 ? 0.85f * s : 0.15f * std::max(s, -1.0f));
    float k = std::clamp(out.daylight, 0.05f, 1.0f);
    if (lightning_flash > 0) k = std::min(k + 0.8f * lightning_flash, 1.4f);
    out.sky_factor = k;
    std::array<float, 3> d = {0.5f * c, std::max(s, 0.05f), 0.3f};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    out.sun_dir = {d[0] / len, d[1] / len, d[2] / len};
    double b = std::min(static_cast<double>(k), 1.0);
    double g = std::min(0.7 * static_cast<double>(lightning_flash), 0.7);
    out.clear_colour = {static_cast<float>(std::min(0.01 + 0.52 * b + g, 1.0)),
                        static_cast<float>(std::min(0.01 + 0.71 * b + g, 1.0)),
                        static_cast<float>(std::min(0.05 + 0.85 * b + g, 1.0))};
    return out;
}

float effects_dt(std::chrono::steady_clock::time_point& last, std::chrono::steady_clock::time_point now) {
    float dt = now > last ? std::min(std::chrono::duration<float>(now - last).count(), 0.1f) : 0.0f;
    last = now;
    return dt;
}

float fade_lightning(float flash, float dt) { return std::max(flash - 3.5f * dt, 0.0f); }

std::array<float, 4> fog_distances(bool fog_on, std::int32_t render_distance) {
    if (!fog_on) return {1.0e9f, 1.0e9f, 1.0e9f, 1.0e9f};
    float r = static_cast<float>(render_distance);
    // Fog starts two chunks inside the render distance, but never nearer than one chunk: a
    // distance of 8 gives {96, 128, 72, 112}.
    float n = render_distance - 2 < 2 ? 1.0f : static_cast<float>(render_distance - 2);
    return {16 * n, 16 * r, 12 * n, 14 * r};
}

}  // namespace morvatel
