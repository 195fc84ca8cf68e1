// Arrows and rubber balls: their flight, what they hit and what a hit does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "entities/ecs.hpp"

namespace morvatel {

struct World;
class BlockRegistry;

namespace projectile {

struct Launch {
    float offset = 0;  // from the eye along the aim
    float speed = 0;
    float damage = 0;
    bool startles = false;
};
inline constexpr Launch SLINGSHOT{0.4f, 0.9f, 3.0f, true};
inline constexpr Launch BOW{0.5f, 0.85f, 4.0f, false};
inline constexpr float DISPENSER_DAMAGE = 4.0f;
inline constexpr std::uint32_t LIFETIME = 100;
inline constexpr float GRAVITY = 0.025f;

// A shot from a player's eye along the aim.
Entity shoot(EntityStore& store, std::array<float, 3> eye, std::array<float, 3> aim, const Launch& launch,
             std::uint64_t slot);
// A projectile with its own position and velocity, and no shooter.
Entity spawn_unowned(EntityStore& store, std::array<float, 3> pos, std::array<float, 3> vel, float damage);

// A struck bear or hyena turns on the player in that slot.
void provoke_bear_or_hyena(EntityStore& store, Entity e, std::uint64_t slot);

// Whether a shot from the player in a slot leaves the struck mob unharmed:
// a player's own pets are spared unless the player sneaks.
using SparedByShooter = std::function<bool(std::uint64_t shooter, Entity target)>;

// Moves every projectile one tick and applies its hits; the number of mobs
// struck. Projectiles stop in solid blocks and in the first mob they touch.
std::uint32_t tick_projectiles(EntityStore& store, const World& world, const BlockRegistry& registry,
                               const SparedByShooter& spared = {});

}  // namespace projectile

}  // namespace morvatel
