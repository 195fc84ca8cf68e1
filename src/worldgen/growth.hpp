// Crops, the farmed flowers and papyrus as chains of blocks, one id per stage;
// what bone meal does to them and what breaking them yields; where saplings
// and papyrus may be planted; and the growth passes of the game's tick.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/geom.hpp"
#include "world/block_change.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;
struct Chunk;

namespace growth {

bool is_crop(std::uint16_t id);
// The following stage of a chain; none for the last and for anything else.
std::optional<std::uint16_t> next_stage(std::uint16_t id);
// Two stages for two seeds in five (one when the chain ends first), else one.
std::optional<std::uint16_t> bonemeal_advance(std::uint16_t id, std::uint64_t seed);

struct CropBreakResult {
    std::vector<ItemStack> drops;
    std::uint16_t replacement = 0;  // what the crop's cell becomes
};
// None for a block that is no crop.
std::optional<CropBreakResult> crop_break(std::uint16_t id, std::uint64_t seed, bool on_tilled_soil);

// The crop a seed item plants on tilled soil, if it is one.
std::optional<std::uint16_t> crop_of_seed(MaterialId seed);

// The crop pass: every 100 ticks (not at 0), each crop of the loaded chunks in
// light of 9 or more with a next stage grows one stage when it rains or water
// lies within four columns (its own level or one below, its own column left
// out); a dry one only every 200 ticks. The changes in the order grown.
std::vector<BlockChange> grow_crops(World& world, std::uint64_t tick, bool raining);

// The crops that can still grow and the saplings of the loaded chunks, each
// chunk in cell order (y, then z, then x). A chunk without them costs one
// quick pass.
struct PlantCells {
    std::vector<BlockPos> crops, saplings;
};
PlantCells find_plants(const World& world, bool saplings_too);
// A chunk's growing crops and saplings as cell indices, in cell order, read
// again only after a block of the chunk was written.
std::span<const std::uint16_t> plant_cells(const Chunk& c);
// The passes over cells found beforehand, so that one scan serves both.
std::vector<BlockChange> grow_crops(World& world, std::uint64_t tick, bool raining, const std::vector<BlockPos>& crops);
std::vector<BlockPos> grow_saplings(World& world, std::uint64_t tick, std::uint32_t seed,
                                    const std::vector<BlockPos>& saplings);

// The sapling pass: every 200 ticks (not at 0), a sapling in light of 9 or
// more grows with one chance in 30. Its cell becomes air and the tree's parts
// fill cells that read air inside loaded columns. Every cell written, in order.
std::vector<BlockPos> grow_saplings(World& world, std::uint64_t tick, std::uint32_t seed);
// Whether a sapling at this tick and cell takes its chance.
bool sapling_grows(BlockPos p, std::uint64_t tick);

}  // namespace growth

namespace sapling {
// Air at the cell, dirt or grass below.
bool can_plant_sapling_at(BlockPos p, const World& world);
}  // namespace sapling

namespace papyrus {
// Dirt, grass or sand with air above and water beside it or below it.
bool is_valid_planting_base(const World& world, BlockPos base);
}  // namespace papyrus

}  // namespace morvatel
