// Where a new world starts when its creator chose: near a village, away from
// villages, in a biome, on a beach or at the origin. Only the generators are
// asked; nothing is generated while searching.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/geom.hpp"
#include "ui/menu.hpp"
#include "worldgen/biome.hpp"

namespace morvatel {

struct GameState;

// What the search asks of the terrain; the game's comes from the generators.
struct SpawnTerrain {
    std::function<Biome(std::int32_t, std::int32_t)> biome;
    std::function<std::int32_t(std::int32_t, std::int32_t)> height;
    // The centre of the village of a 512-block cell, when it has one.
    std::function<std::optional<BlockPos>(std::int32_t, std::int32_t)> village;
};

SpawnTerrain generator_terrain(std::uint32_t seed, const BiomeGenerator& biomes);

// The position to start at; `current` unchanged for Default or when nothing matches.
std::array<float, 3> resolve_spawn(SpawnPref pref, const SpawnTerrain& terrain, std::array<float, 3> current);
std::array<float, 3> resolve_spawn(SpawnPref pref, std::uint32_t seed, const BiomeGenerator& biomes,
                                   std::array<float, 3> current);

bool is_beach(const SpawnTerrain& terrain, std::int32_t x, std::int32_t z);

// The world load's use of the pending choice: player 1 moves there, the log
// says so, the columns around are generated; the choice goes back to Default.
void apply_pending_spawn(GameState& gs);

}  // namespace morvatel
