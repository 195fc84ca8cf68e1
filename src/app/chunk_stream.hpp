// Loading a single-player world around the local players and keeping it
// loaded while they move: the load queue, streaming and dropping of columns.
#pragma once

#include <array>
#include <cstdint>

#include "common/geom.hpp"
#include "world/world.hpp"

namespace morvatel {

struct GameState;
struct BiomeGenerator;

namespace chunk_stream {

// The column of a position; NaN counts as 0 and huge values saturate.
ColumnKey column_of(float x, float z);

// A dry place to stand near (x0, z0) for the first spawn of a fresh world.
std::array<std::int32_t, 3> find_surface_spawn(const World& world, const BiomeGenerator& biomes, std::int32_t x0,
                                               std::int32_t z0);

}  // namespace chunk_stream
}  // namespace morvatel
