// Lava: spreads like water but slower (every 3rd call, 32 entries) and only 3
// cells sideways, keeps no meta byte, makes no new sources, and turns to
// obsidian wherever it meets water.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "worldgen/water.hpp"

namespace morvatel {

class LavaSystem {
public:
    static constexpr std::size_t SPREAD_BATCH = 32;
    static constexpr std::size_t RETRACT_BATCH = 32;
    static constexpr std::uint8_t MAX_DISTANCE = 3;
    static constexpr std::uint8_t SPREAD_EVERY = 3;

    std::deque<std::pair<BlockPos, std::uint8_t>> frontier;
    std::deque<BlockPos> retract_queue;
    CellSet sources;
    std::uint8_t step_counter = 0;

    void add_source(BlockPos pos);
    void remove_source(BlockPos pos);
    void notify_block_removed(BlockPos pos, const World& world);
    // Unlike water, lava found in a new column is queued and starts flowing.
    void register_column_sources(std::int32_t cx, std::int32_t cz, const World& world);
    // The lava cells of a column in any world holding it (one made apart on a
    // worker), in the order add_column_sources takes them up.
    static std::vector<BlockPos> column_sources(std::int32_t cx, std::int32_t cz, const World& world);
    void add_column_sources(const std::vector<BlockPos>& found) {
        for (BlockPos p : found) add_source(p);
    }

    static bool touches_water(const World& world, BlockPos pos);

    std::vector<BlockPos> tick_spread(World& world);
    std::vector<BlockPos> tick_retract(World& world);
};

}  // namespace morvatel
