// Water: sources spread into air, fall, and drain again when the source that
// fed them is removed. The world holds only ids and meta bytes (flowing water
// keeps distance * 32); which cells are sources lives here and is rebuilt
// from the blocks after a load.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/cell_set.hpp"
#include "world/chunk.hpp"
#include "world/water_flow.hpp"

namespace morvatel {

struct World;

using BlockPosSet = std::unordered_set<BlockPos, BlockPosHash>;

namespace fluid_detail {

// Neighbour orders every fluid rule walks in.
inline constexpr std::array<std::array<std::int32_t, 3>, 6> SIX = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
}};
inline constexpr std::array<std::array<std::int32_t, 3>, 4> SIDEWAYS = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1},
}};

constexpr BlockPos offset(BlockPos p, const std::array<std::int32_t, 3>& d) {
    return {p.x + d[0], p.y + d[1], p.z + d[2]};
}

// Whether fluid may flow into p: air inside the world's height and inside a
// generated or loaded column. Anywhere else counts as solid, so a flood never
// writes below the world or grows chunks in columns that were never made.
bool can_flow_into(const World& world, BlockPos p);

// A column's cells read straight from its chunks, bottom to top; a missing
// chunk reads as air. Registration scans every cell of a column, which
// looking each one up in the world made the slow part of bringing it in.
class ColumnCells {
public:
    ColumnCells(const World& world, std::int32_t cx, std::int32_t cz);
    std::uint16_t at(std::int32_t lx, std::int32_t y, std::int32_t lz) const;

private:
    std::array<const Chunk*, WORLD_HEIGHT / 16> chunks_{};
};

// The retract step shared by water and lava: for each removed source, drain
// the fluid around it that no remaining source can reach within max_depth + 1
// steps. Cells are set to air in the order found; the changed cells are
// returned. clear_meta also drops the cells' meta bytes.
std::vector<BlockPos> retract(World& world, std::deque<BlockPos>& queue, const CellSet& sources,
                              std::uint16_t fluid, std::size_t batch, int max_depth, bool clear_meta);

}  // namespace fluid_detail

class WaterSystem {
public:
    static constexpr std::size_t SPREAD_BATCH = 64;
    static constexpr std::size_t RETRACT_BATCH = 64;
    static constexpr std::uint8_t MAX_DISTANCE = 7;

    std::deque<std::pair<BlockPos, std::uint8_t>> frontier;
    std::deque<BlockPos> retract_queue;
    CellSet sources;

    // Water was placed at pos.
    void add_source(BlockPos pos);
    // A water block at pos was taken away or replaced, source or not.
    void remove_source(BlockPos pos);
    // A non-water block at pos became air: let the water beside it move in.
    void notify_block_removed(BlockPos pos, const World& world);
    // After a column was generated or loaded. Only still water (no flow
    // distance, not falling from water above) becomes a source; nothing is
    // queued, so loaded water lies still until an edit beside it.
    void register_column_sources(std::int32_t cx, std::int32_t cz, const World& world);
    // The same sources found in any world holding the column (one made apart
    // on a worker), to join the set later with add_column_sources.
    static CellSet::Sections column_sources(std::int32_t cx, std::int32_t cz, const World& world);
    void add_column_sources(const CellSet::Sections& found) { sources.merge(found); }

    std::vector<BlockPos> tick_spread(World& world);
    std::vector<BlockPos> tick_retract(World& world);

    // Lava touching pos turns to obsidian; the changed cells go to `changed`.
    static void freeze_adjacent_lava(World& world, BlockPos pos, std::vector<BlockPos>& changed);
};

}  // namespace morvatel
