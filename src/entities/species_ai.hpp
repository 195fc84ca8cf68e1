// Species behaviour on top of the generic one: one dispatcher per group of
// kinds, run by the desktop tick after tick_mob_ai. Effects on players and
// blocks are handed back as records for the tick to apply right away.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "entities/ecs.hpp"

namespace morvatel {

struct BeeSting {
    Entity bee;
    std::uint64_t target = 0;  // player slot
};
struct GoatImpact {
    std::uint64_t target = 0;  // player slot
    std::array<float, 3> origin{};
};
struct SharkBite {
    std::uint64_t target = 0;
    std::array<float, 3> origin{};
};
namespace bear_effect {
struct EatCrop { std::int32_t x = 0, y = 0, z = 0; };
struct TakeFood { std::int32_t x = 0, y = 0, z = 0; };
}  // namespace bear_effect
using BearWorldEffect = std::variant<bear_effect::EatCrop, bear_effect::TakeFood>;

namespace species_ai {

// Horizontal velocity and, when it moves, the heading.
void steer(EntityStore& store, Entity e, float vx, float vz);

using Players = std::span<const std::array<float, 3>>;

// The shared draws: every animal that draws in one tick gets the same value.
constexpr std::uint32_t mix(std::uint32_t seed, std::uint32_t salt) {
    std::uint32_t x = seed ^ salt;
    x ^= x >> 16;
    x *= 2246822507u;
    x ^= x >> 13;
    return (x * 3266489909u) ^ (x >> 16);
}
constexpr std::uint32_t tick_seed(std::uint64_t tick) { return static_cast<std::uint32_t>(tick) * 2654435761u; }
constexpr std::uint32_t draw(std::uint64_t tick, std::uint32_t salt) { return mix(tick_seed(tick), salt); }
constexpr std::uint32_t next_tick_draw(std::uint64_t tick, std::uint32_t salt) {
    return mix(tick_seed(tick) + 2654435761u, salt);
}
// A draw as a fraction in [0, 1).
inline float fraction(std::uint32_t r) { return static_cast<float>(static_cast<double>(r) / 4294967296.0); }

// Rabbits rest 30 ticks, hop in the tick's shared direction, and flee
// hopping from a player within 4 (within 8 once fleeing).
void dispatch_rabbits(EntityStore& store, Players players, std::uint64_t tick);
// Goats walk to random points and, 1 in 600 per tick, charge the nearest
// player within 6; a charge that ends within 2.2 of its target rams it.
std::vector<GoatImpact> dispatch_goats(EntityStore& store, Players players, std::uint64_t tick);
// Horses, donkeys and mules without a rider wander to points up to 12 away.
void dispatch_horses(EntityStore& store, std::uint64_t tick);

// A player of this machine as the owner of pets: the number its pets carry
// in their "local-player-{}" key, its feet and its heading.
struct LocalOwner {
    std::uint64_t number = 0;
    std::array<float, 3> position{};
    float yaw = 0.0f;
};
// The number in a local player's owner key; none for any other key, so the
// pets of remote players never find an owner here.
std::optional<std::uint64_t> local_owner_number(std::string_view key);
// Owned cats, parrots and foxes at rest follow, stay, wander or perch on
// their owner's shoulder.
void dispatch_companions(EntityStore& store, std::span<const LocalOwner> owners);
// Owned virurarees end their timed states (a kick turns into a flight of 100
// ticks), follow an owner within 24 or sit.
void dispatch_virurarees(EntityStore& store, std::span<const LocalOwner> owners, std::uint64_t tick);

}  // namespace species_ai

}  // namespace morvatel
