// What grows on a freshly generated normal column: trees (also those standing
// in the neighbouring columns and reaching in), bee hives on trunks, and
// plants. Every decision is a hash of the position and the seed.
#pragma once

#include <cstdint>

namespace morvatel {

struct World;
struct BiomeGenerator;

namespace scatter {

// Trees of the 3 x 3 columns around, with their hives, written into the air
// cells of column (cx, cz) only.
void place_trees_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen);
// Plants on the column's own ground; papyrus where a shore cell has water beside it.
void place_plants_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen);
// Both, trees first.
void scatter_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen);

}  // namespace scatter
}  // namespace morvatel
