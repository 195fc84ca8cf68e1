// Leaves that no log holds any more: found when a log goes, examined a few
// per step, and taken away after a delay of their own, now and then leaving
// a sapling. Counted in steps (calls of tick), not world ticks; not saved.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "world/item.hpp"

namespace morvatel {

struct World;

class LeafDecaySystem {
public:
    static constexpr std::size_t MAX_QUEUED = 8192;
    static constexpr std::size_t CHECKS_PER_STEP = 16;
    static constexpr std::size_t VANISH_PER_STEP = 8;

    std::vector<BlockPos> check_queue;
    std::unordered_set<BlockPos, BlockPosHash> check_set;
    std::vector<std::pair<BlockPos, std::uint64_t>> vanish_list;  // position, step it vanishes at
    std::unordered_set<BlockPos, BlockPosHash> vanish_set;
    std::vector<std::pair<BlockPos, MaterialId>> sapling_drops;   // for the owner to spawn or clear
    std::uint64_t step_count = 0;

    // A log at pos was removed: every leaf within 5 cells on each axis is
    // queued for its check.
    void on_log_broken(BlockPos pos, const World& world);
    // One step; the cells whose leaf vanished, in order. The caller relights
    // them and tells the fluids.
    std::vector<BlockPos> tick(World& world);
};

namespace leaf_decay {

bool is_leaf(std::uint16_t id);
// The sapling a leaf leaves behind.
MaterialId sapling_of(std::uint16_t leaf);
// Steps between being found unsupported and vanishing, 27..108.
std::uint32_t vanish_delay(BlockPos p);
// Whether a log is reachable within four steps through leaves only.
bool is_supported(const World& world, BlockPos leaf);

}  // namespace leaf_decay
}  // namespace morvatel
