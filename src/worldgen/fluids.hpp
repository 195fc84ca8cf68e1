// The one place block edits reach the water and lava systems, and the fixed
// order of the fluid step that hands frozen lava from one system to the other.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geom.hpp"
#include "worldgen/lava.hpp"
#include "worldgen/water.hpp"

namespace morvatel {

struct World;

namespace fluids {

// Call after the world holds new_block at pos (old_block was there before).
void notify_block_edit(WaterSystem& water, LavaSystem& lava, const World& world, BlockPos pos,
                       std::uint16_t old_block, std::uint16_t new_block);

// Both systems' registration for a column that was just generated or loaded.
void register_column(WaterSystem& water, LavaSystem& lava, std::int32_t cx, std::int32_t cz, const World& world);
// The same sources found beforehand in a world holding only the column (one
// made apart on a worker), so registering them is one cheap step.
struct ColumnSources {
    CellSet::Sections water;
    std::vector<BlockPos> lava;
};
ColumnSources find_column_sources(std::int32_t cx, std::int32_t cz, const World& world);
void register_column(WaterSystem& water, LavaSystem& lava, const ColumnSources& found);

struct FluidStepResult {
    std::vector<BlockPos> water_spread;    // cells that became water, then the lava they froze
    std::vector<BlockPos> water_retract;
    std::vector<BlockPos> lava_spread;     // also what fire may light beside
    std::vector<BlockPos> lava_retract;

    // Every changed position, in step order.
    std::vector<BlockPos> all() const;
};

// Water spread, freeze hand-over, water retract, lava spread, lava retract.
FluidStepResult tick(WaterSystem& water, LavaSystem& lava, World& world);

}  // namespace fluids
}  // namespace morvatel
