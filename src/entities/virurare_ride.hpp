// The virurare's ride: it winds up while the rider holds a direction, turns
// more slowly the faster it runs, and only a fast bird stays on top of water.
#pragma once

namespace morvatel::virurare_ride {

inline constexpr float STEP_SECONDS = 0.05f;
inline constexpr float MIN_RUN_SPEED = 5.0f;
inline constexpr float WIND_UP = 7.0f;    // blocks per second, per second
inline constexpr float TOP_SPEED = 19.0f;
inline constexpr float BRAKING = 16.0f;   // blocks per second, per second
inline constexpr float SKIM_SPEED = 14.0f;
inline constexpr float HOP_OFF_SPEED = 1.5f;

struct RideStep {
    float heading_x = 0.0f, heading_z = 0.0f;
    float velocity_x = 0.0f, velocity_z = 0.0f;  // blocks per second
    float speed = 0.0f;
    bool skim = false;
    bool sink = false;
};

// A heading of (0, 0) takes the first wish at once; later wishes turn it.
RideStep step(float speed, bool drift, bool over_water, float heading_x, float heading_z, float wish_x, float wish_z,
              float dt);

}  // namespace morvatel::virurare_ride
