// The light of the sky for the time of day, and the distance fog.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace morvatel {

struct SkyLight {
    float daylight = 0;
    float sky_factor = 0;                 // 0.05..1.4, the uniform's sun_dir.w
    std::array<float, 3> sun_dir{};       // normalised
    std::array<float, 3> clear_colour{};  // matches the terrain fog colour
};

SkyLight compute_sky_light(std::string_view time_lock, std::uint32_t time_of_day, float lightning_flash);

// Seconds since the last effects update, at most 0.1 so a stall does not
// jump, and 0 when the clock reads earlier; `last` moves on to `now`.
float effects_dt(std::chrono::steady_clock::time_point& last, std::chrono::steady_clock::time_point now);
// The flash of a lightning strike fades out in under a third of a second.
float fade_lightning(float flash, float dt);

// Terrain fog start and end, water fog start and end, in blocks.
std::array<float, 4> fog_distances(bool fog_on, std::int32_t render_distance);

}  // namespace morvatel
