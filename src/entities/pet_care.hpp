// What keeps pets close and safe: leads, the owner's deliberate strike, the
// parrots' alarm silence, and the companion queries the rest of the world
// reads (tamed cats that hostile kinds shy away from, perched parrots).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "entities/ecs.hpp"

namespace morvatel {

namespace tethered {
// Held by the player with this owner number; the anchor is that player's feet.
struct Player {
    std::uint64_t owner = 0;
    bool operator==(const Player&) const = default;
};
// Tied to a fence post; the anchor is the post's centre column.
struct Post {
    std::int32_t x = 0, y = 0, z = 0;
    bool operator==(const Post&) const = default;
};
}  // namespace tethered

// An animal on a lead. Leads are not saved: they end with the session.
struct Tethered {
    std::variant<tethered::Player, tethered::Post> anchor;
    bool operator==(const Tethered&) const = default;
};

// A parrot that squawked keeps quiet until this tick.
struct AlarmCooldown {
    std::uint64_t until = 0;
};

// The tick at which the owner struck this pet while sneaking: a pet put down
// on purpose is not rescued to its bed.
struct DeliberateCull {
    std::uint64_t tick = 0;
};

namespace companion {

inline constexpr float ALARM_RADIUS = 16.0f;
inline constexpr std::uint64_t ALARM_COOLDOWN_TICKS = 200;

using Spot = std::pair<Entity, std::array<float, 3>>;

// Every mob of a hostile kind, in store order.
std::vector<std::array<float, 3>> hostile_positions(EntityStore& store);
// Every owned cat, in store order.
std::vector<std::array<float, 3>> tamed_cat_positions(EntityStore& store);
// Owned parrots off cooldown with a hostile mob strictly within 16 blocks.
std::vector<Spot> parrot_alarms(EntityStore& store, std::uint64_t tick);
// The owner was hurt: each of their perched companions goes back to following.
std::vector<Spot> dismount_perched_pets_on_damage(EntityStore& store, const std::string& owner_key);

}  // namespace companion

}  // namespace morvatel
