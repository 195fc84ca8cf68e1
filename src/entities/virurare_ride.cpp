/*
 * Advances a ridden bird by one time step: first the speed, then the heading, then the velocity
 * and water flags that follow from both. It keeps no state, so the caller feeds the returned speed
 * and heading into the next call.
 */
#include "entities/virurare_ride.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvatel::virurare_ride {

namespace {

// Compared with squared lengths, so a vector shorter than about 0.001 counts as no direction.
constexpr float NO_DIRECTION = 0.000001f;

struct Dir {
    float x = 0.0f, z = 0.0f;
};

Dir unit(float x, float z) {
    const float len = std::sqrt(x * x + z * z);
    if (!std::isfinite(len) || len == 0.0f) return {};
    return {x / len, z / len};
}

bool has_direction(Dir d) { return d.x * d.x + d.z * d.z > NO_DIRECTION; }

}  // namespace

RideStep step(float speed, bool drift, bool over_water, float heading_x, float heading_z, float wish_x, float wish_z,
              float dt) {
    if (!std::isfinite(speed)) speed = 0.0f;
    RideStep out;
    const bool wishing = wish_x * wish_x + wish_z * wish_z > NO_DIRECTION;
    // From rest a wish starts at 5, so a 0.05 s step gives 5.35; without one, the same step takes
    // off 0.8.
    out.speed = wishing ? std::min(std::max(speed, MIN_RUN_SPEED) + WIND_UP * dt, TOP_SPEED)
                        : std::max(speed - BRAKING * dt, 0.0f);

    const Dir wish = unit(wish_x, wish_z);
    Dir heading{heading_x, heading_z};
    if (!has_direction(heading)) {
        heading = wish;
    } else if (has_direction(wish)) {
        // A running bird cannot wheel round; drifting swings it as if at full
        // tilt. The pace it came in with decides, not the one it leaves with.
        float t = std::clamp(speed / TOP_SPEED, 0.0f, 1.0f);
        if (drift) t = std::min(t + 0.5f, 1.0f);
        // Radians per second: 9 at rest, 2.2 at top speed. At 9.5, t is 0.5 and the rate 5.6;
        // drifting lifts t to 1.
        const float rate = 9.0f - 6.8f * t;
        const Dir h = unit(heading.x, heading.z);
        const float a = std::atan2(h.z, h.x);
        float d = std::atan2(wish.z, wish.x) - a;
        // Wrapped into -PI to PI so the bird turns the shorter way.
        constexpr float PI = std::numbers::pi_v<float>;
        while (d > PI) d -= 2 * PI;
        while (d < -PI) d += 2 * PI;
        const float limit = rate * dt;
        d = std::clamp(d, -limit, limit);
        heading = {std::cos(a + d), std::sin(a + d)};
    }
    out.heading_x = heading.x;
    out.heading_z = heading.z;

    const Dir facing = has_direction(heading) ? unit(heading.x, heading.z) : Dir{};
    out.velocity_x = facing.x * out.speed;
    out.velocity_z = facing.z * out.speed;
    out.skim = over_water && out.speed >= SKIM_SPEED;
    out.sink = over_water && out.speed < SKIM_SPEED;
    return out;
}

}  // namespace morvatel::virurare_ride
