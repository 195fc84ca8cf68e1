// Voxel ray walks (Amanatides & Woo): block picking and the third-person
// camera pull-in. Both only read the world.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/geom.hpp"
#include "common/player_intent.hpp"

namespace morvatel {

struct World;
class BlockRegistry;

struct RayHit {
    std::array<std::int32_t, 3> position{};
    // Outward normal of the face the ray entered through; zero in the start cell.
    std::array<std::int32_t, 3> normal{};
    float distance = 0.0f;  // along the normalised ray; 0 in the start cell
    std::uint16_t block = 0;
    friend bool operator==(const RayHit&, const RayHit&) = default;
};

inline constexpr float PICK_REACH = 5.0f;
inline constexpr float REACH_CLAW_REACH = 7.0f;

// The first block the ray stops at within max_distance. The direction need not
// be normalised; a zero (or not-a-number) direction hits nothing.
std::optional<RayHit> cast_ray(std::array<float, 3> origin, std::array<float, 3> direction, const World& world,
                               const BlockRegistry& registry, float max_distance);

// Share of the way from the first-person eye to the desired third-person eye
// that is free of opaque blocks: 1 when nothing is in the way.
float camera_collision_fraction(const Camera& camera, const World& world, const BlockRegistry& registry);

// Moves the camera's stored pull-in fraction toward a newly measured one:
// quickly in front of a wall (0.6 a tick), slowly back out (0.15 a tick).
float step_collision_fraction(float current, float measured);

}  // namespace morvatel
