// Mobs entering the world: the animals a column gets when it comes into play
// (and loses when it goes), and the hostile mobs that come out at night.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "entities/ecs.hpp"

namespace morvatel {

struct World;
class BiomeGenerator;

// One column in four gets one small group of its biome's animals, marked
// Scattered; nothing while 512 scattered mobs exist. The column's blocks must
// already be in the world.
void scatter_mobs_in_column(EntityStore& store, std::int32_t cx, std::int32_t cz, const World& world,
                            const BiomeGenerator& biomes);
// Removes the scattered mobs standing in the column; returns how many.
std::size_t despawn_mobs_in_column(EntityStore& store, std::int32_t cx, std::int32_t cz);

// Three attempts per player, 24 to 64 blocks out, while the sky is dark and
// fewer than 80 hostile mobs live. `time` is the time of day as the world's
// time lock shows it (see spawning_time).
void tick_mob_spawning(EntityStore& store, const World& world, std::uint32_t time,
                       std::span<const std::array<float, 3>> players);

// The time the night spawner sees: a "day" lock is noon, a "night" lock midnight.
std::uint32_t spawning_time(const World& world, std::uint32_t time_of_day);

// How bright the sky is at a time of day, 0.05 (midnight) to 1.0 (noon).
float sky_light_level(std::uint32_t time);

}  // namespace morvatel
