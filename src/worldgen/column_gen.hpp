// Generation of one 16 x 96 x 16 column from the world's options and seed.
#pragma once

#include <array>
#include <string_view>
#include <cstdint>
#include <functional>

#include "worldgen/biome.hpp"

namespace morvatel {

struct World;

namespace worldgen {

inline constexpr std::int32_t SEA_LEVEL = 62;  // water fills cells up to this y
inline constexpr std::int32_t FLAT_SURFACE_Y = 79;

// One later stage of normal-column generation. Each writes only its own
// column's share of structures that are decided per region from the seed.
using ColumnStep = std::function<void(World&, std::int32_t cx, std::int32_t cz, const BiomeGenerator&)>;

// The stages that follow the terrain of a normal column, run in this order
// whenever set, even when every chunk of the terrain step was kept.
struct ColumnSteps {
    ColumnStep surface_scatter;  // trees, bee hives, plants
    ColumnStep villages;
    ColumnStep hideouts;
    ColumnStep ravines;
    ColumnStep mineshafts;
};

// What every caller that makes playable land passes: the desktop loader and
// streaming, the server's first load, the picture modes and the world tool.
// Tests and benchmarks pass no steps to see the terrain alone.
const ColumnSteps& loader_steps();

// Ground height and biome of each cell column, index z * 16 + x.
struct ColumnSurface {
    std::array<std::int32_t, 256> height{};
    std::array<Biome, 256> biome{};
};
// The surface of column (cx, cz). The last few columns are kept per thread, so
// the terrain and the later steps of one column evaluate the noise once.
ColumnSurface column_surface(const BiomeGenerator& gen, std::int32_t cx, std::int32_t cz);

// Writes one generated block straight into its chunk (created when absent),
// ignoring y outside the world. It leaves the column's edit mark alone:
// generating again makes the same block, so the column may still be dropped.
void put_generated(World& world, std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t id);

// Whether the seed alone makes this world's ground: a joined game makes any
// column it is not sent as a normal world, so a flat, gallery or workshop
// world has to be sent whole.
bool ground_from_seed(const World& world);
// The world kind of a joined game whose server sends all its ground: a
// column not sent yet is empty, never the seed's.
inline constexpr std::string_view SENT_WORLD_TYPE = "sent";

// Fills column (cx, cz) and counts it as loaded. Chunks that already hold
// blocks are kept; all-air chunks are never stored.
void generate_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                     const ColumnSteps& steps = {});

// The block of cell (x, y, z) of a normal column with ground height h and the
// given biome; 0 is air.
std::uint16_t biome_block_at(std::int32_t y, std::int32_t h, Biome biome, const BiomeGenerator& gen, std::int32_t x,
                             std::int32_t z);

}  // namespace worldgen
}  // namespace morvatel
