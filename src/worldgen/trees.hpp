// Tree shapes of every species, as offsets from the base cell, and the one way
// a grown tree is written into a live world.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/geom.hpp"

namespace morvatel {

struct World;

namespace tree_shapes {

enum class TreeSpecies : std::uint8_t {
    Oak = 0,
    Birch = 1,
    Spruce = 2,
    Jungle = 3,
    Acacia = 4,
    DarkOak = 5,
    Rubber = 6,
};
constexpr std::uint32_t variant_count(TreeSpecies) { return 7; }

// dx, dz from the base column; dy from the lowest trunk cell.
struct TreeBlock {
    std::int32_t dx = 0, dy = 0, dz = 0;
    std::uint16_t block = 0;
    friend constexpr bool operator==(const TreeBlock&, const TreeBlock&) = default;
};

std::uint16_t log_of(TreeSpecies s);
std::uint16_t leaves_of(TreeSpecies s);
// The species a sapling block grows into; none for any other block.
std::optional<TreeSpecies> species_of_sapling(std::uint16_t block_id);

// The blocks of one tree, trunk first, bottom to top. The size is fixed by a
// hash of the base column and the seed; no world is read.
std::vector<TreeBlock> place_tree(TreeSpecies species, std::int32_t x, std::int32_t z, std::uint32_t seed);

// Writes the tree based at `base` into a live world (a sapling growing): a part
// goes only where the cell reads air, inside the world's height and inside a
// generated or loaded column. A write outside them would create a chunk in a
// column that then never gets generated. Returns the cells written, in list
// order, so the caller can relight and re-mesh them.
std::vector<BlockPos> grow_tree(World& world, TreeSpecies species, BlockPos base, std::uint32_t seed);

}  // namespace tree_shapes
}  // namespace morvatel
