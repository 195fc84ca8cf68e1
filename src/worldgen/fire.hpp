// Fire: burning cells with the tick each is next examined. Every chance and
// delay comes from fire_hash, so every machine computes the same fire.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/geom.hpp"
#include "world/world.hpp"

namespace morvatel {

inline constexpr std::size_t FIRE_CAP = 256;
inline constexpr std::size_t FIRE_CELLS_PER_STEP = 64;
inline constexpr std::uint64_t FIRE_SALT_SPREAD = 0xF1FE;
inline constexpr std::uint64_t FIRE_SALT_RESCHEDULE = 0xA9;

std::uint64_t fire_hash(BlockPos p, std::uint64_t t);

struct FireCell {
    std::uint64_t burn_out_tick = 0;
    std::uint8_t age = 0;
};

struct FireSystem {
    std::unordered_map<BlockPos, FireCell, BlockPosHash> burning;
    // The blocks the last ignite_from_lava or tick replaced, one per
    // returned cell, so a caller can relight them.
    std::vector<std::uint16_t> replaced;

    // False at the cap, outside the world's height or loaded columns, or on a
    // cell that is neither air nor flammable.
    bool ignite(World& world, BlockPos p, std::uint64_t tick);
    // One chance in 12 per lava cell to light one air cell beside fuel.
    std::vector<BlockPos> ignite_from_lava(World& world, std::span<const BlockPos> lava, std::uint64_t tick);
    // Up to 64 due cells: rain, keg fuses, spread, burn-out. Returns the
    // cells whose block changed, in order.
    std::vector<BlockPos> tick(World& world, std::uint64_t tick, bool raining, bool spread);
    // Fire blocks of a generated or loaded column; cells already known keep
    // their times.
    void register_column_fires(std::int32_t cx, std::int32_t cz, const World& world, std::uint64_t tick);
    void clear() { burning.clear(); }
};

}  // namespace morvatel
