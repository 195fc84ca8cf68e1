// Player body physics, one 50 ms step at a time: flight, swimming, ladders,
// walking with sprint and sneak, gravity and jumps, the sneak edge guard,
// riding up sloped track, and collision against block boxes. Units are blocks
// and blocks per tick.
#pragma once

#include <array>
#include <span>

#include "common/geom.hpp"
#include "common/player_intent.hpp"

namespace morvatel {

struct World;
class BlockRegistry;

inline constexpr float PLAYER_HALF_WIDTH = 0.3f;
inline constexpr float PLAYER_HEIGHT = 1.8f;
// Horizontal sweeps use a hair less, so a head touching a ceiling does not snag on it.
inline constexpr float PLAYER_SWEEP_HEIGHT = 1.79f;
// Below this the body is put back into the sky.
inline constexpr float VOID_Y = -64.0f;
inline constexpr float VOID_RESPAWN_Y = 65.0f;
// The world's reach: a body is at most this far from the origin along x and
// along z (below 2^20 a float position still holds a sixteenth of a block),
// not below the void and not above the sky. Bodies read from outside the game
// are placed back inside it.
inline constexpr float PLAYABLE_DISTANCE = 1'000'000.0f;
inline constexpr float SKY_Y = 320.0f;

// Whether a body's position is a number inside the world's reach.
bool within_world_reach(const std::array<float, 3>& position);
// The nearest place inside the world's reach: each coordinate held to its
// bounds; one that is not a number goes to 0 along x and z, to the sky along y.
std::array<float, 3> nearest_within_reach(const std::array<float, 3>& position);

struct Player {
    std::array<float, 3> position{};  // bottom centre of the body
    std::array<float, 3> velocity{};
    float sprint_multiplier = 1.0f;   // rubber boots raise it
    bool on_ground = false;
    bool flying = false;
    bool in_water = false;            // feet cell held water at the start of the last walking step

    static Player spawn_at(std::array<float, 3> position) { return Player{.position = position}; }

    // One step; the body never leaves the world's reach. locked_cages: lowest corners of the workshop's locked blow-up
    // cages, which collide as full blocks in a workshop world.
    void tick(const PlayerIntent& intent, const Camera& camera, const World& world, const BlockRegistry& registry,
              PlayMode mode, std::span<const BlockPos> locked_cages = {});

    // The walking rule alone: water, ladders, land and air, then the move.
    void tick_survival(const PlayerIntent& intent, float yaw, const World& world, const BlockRegistry& registry);
};

// After a body's step: the eye goes to the feet raised by EYE_HEIGHT and the
// third-person pull-in follows the walls around the new eye.
void camera_follow_body(Camera& camera, const Player& body, const World& world, const BlockRegistry& registry);

// Whether any block under the footprint at (px, pz), one level below the feet, is solid.
bool has_support(const World& world, const BlockRegistry& registry, float px, float y, float pz);

}  // namespace morvatel
