// The components every entity is made of, the spawn operations, and the
// per-tick systems that move dropped items and mobs and hand items to players.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
class BlockRegistry;
class Inventory;

// Bottom centre of the entity's box, in blocks.
struct Position {
    float x = 0, y = 0, z = 0;
    bool operator==(const Position&) const = default;
};
// Blocks per tick.
struct Velocity {
    float x = 0, y = 0, z = 0;
    bool operator==(const Velocity&) const = default;
};
// The box spans x +- width/2, z +- width/2 and y to y + height.
struct Hitbox {
    float width = 0, height = 0;
};
struct OnGround {
    bool value = false;
};
struct MobKind {
    MobType kind = MobType::Cow;
};
// Ticks left before the entity is removed.
struct Lifetime {
    std::uint32_t ticks = 0;
};
struct ItemEntity {
    ItemStack stack;
    std::uint32_t pickup_delay = 0;
    std::optional<std::uint8_t> thrown_by;  // only the thrower waits for the delay
};
struct ProjectileEntity {
    std::optional<std::uint64_t> shooter;  // local player slot; none for dispensers
    float damage = 0;
    bool startles = false;
};
struct Flying {};     // ignores gravity and water
struct Scattered {};  // placed by column scatter, removed with its column
struct Authored {};   // placed by a scripted spawn request
struct Ridden {};     // a mount carrying a rider
// A young animal, until the tick counter reaches the value.
struct Baby {
    std::uint64_t until = 0;
};
// Fed for breeding: looks for a mate until the tick counter reaches the value.
struct InLove {
    std::uint64_t until = 0;
};
// Cannot be fed for breeding until the tick counter reaches the value.
struct BreedCooldown {
    std::uint64_t until = 0;
};
struct ProtocolId {
    std::uint32_t id = 0;
};

inline constexpr std::uint32_t ITEM_LIFETIME_TICKS = 6000;
inline constexpr std::uint32_t ITEM_PICKUP_DELAY = 10;

// The mob bundle and the kind's species components.
Entity spawn_mob(EntityStore& store, MobType kind, std::array<float, 3> pos);
Entity spawn_scattered_mob(EntityStore& store, MobType kind, std::array<float, 3> pos);
// A dropped item, scattered by the seed.
Entity spawn_item(EntityStore& store, std::array<float, 3> pos, const ItemStack& stack, std::uint32_t seed);

// Drag, gravity, water and block collision for every mob and dropped item.
// Entities over a column that is not loaded are left as they are.
void tick_entities(EntityStore& store, const World& world, const BlockRegistry& registry);
// Removes expired items and projectiles, counts pickup delays down; lifetimes
// in columns out of play do not run.
std::size_t tick_item_lifetimes(EntityStore& store, const World& world);

struct PickupPlayer {
    std::size_t slot = 0;
    std::array<float, 3> position{};  // feet
    Inventory* inventory = nullptr;
};
// Pulls items toward the nearest player and into their inventory; returns
// (slot, what went in) per pickup, in the order carried out.
std::vector<std::pair<std::size_t, ItemStack>> tick_item_pickups(EntityStore& store, std::span<PickupPlayer> players);

// Keeps a player's 0.6 x 1.8 body out of entity boxes, horizontally only.
void push_player_from_entities(EntityStore& store, std::array<float, 3>& player_pos, std::array<float, 3>& player_vel);

}  // namespace morvatel
