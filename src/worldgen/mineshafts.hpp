// Abandoned mineshafts: a hub with two to four plank-floored corridors along
// the axes, propped every five blocks, each with a loot chest. At most one per
// region cell of 24 x 24 chunks, drawn from the seed and the cell alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "world/item.hpp"

namespace morvatel {

struct World;
struct BiomeGenerator;

namespace mineshaft_gen {

inline constexpr std::int32_t CELL_CHUNKS = 24;

struct Mineshaft {
    std::int32_t sx = 0, sz = 0;
    std::int32_t level = 0;  // G: the floor lies at G + 15
    std::vector<std::int32_t> lengths;  // corridor i runs along DIR4[i]
};

std::int32_t cell_of(std::int32_t chunk);
std::optional<Mineshaft> mineshaft_of_cell(std::int32_t gx, std::int32_t gz, const BiomeGenerator& gen,
                                           std::uint32_t seed);

// Row k of the loot table with the given count.
ItemStack loot_for_chest(std::size_t k, std::uint8_t count);
// The stacks of the chest of corridor `corridor` at `chest`, in slot order.
std::vector<ItemStack> chest_loot(std::int32_t hub_x, std::uint32_t corridor, std::int32_t px, std::int32_t pz);

void place_mineshafts_for_column(World& world, std::int32_t cx, std::int32_t cz, const BiomeGenerator& gen,
                                 std::uint32_t seed);

}  // namespace mineshaft_gen
}  // namespace morvatel
