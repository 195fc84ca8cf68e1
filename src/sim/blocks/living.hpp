// The living world's rules as phases over the simulation: falling blocks,
// leaf decay, hives, crops and saplings, composters, snow and tapped logs.
// Every rule relights what it changes where light can change (an emitter or
// an opaque block comes or goes) and lets water into cells it empties; the
// host re-meshes, broadcasts or records what each phase returns.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

struct RuleChanges {
    // Every changed cell with the block and meta it now holds, in order.
    std::vector<BlockChange> changes;
    // Cells whose change moved light: the chunks around them need a new mesh.
    std::vector<BlockPos> relit;

    void append(RuleChanges&& other);
};

// One block set as the world's own doing: lit, recorded, and leaving the
// column unmarked, so the change alone never makes it worth saving.
void set_natural_block(SimState& sim, RuleChanges& out, BlockPos p, std::uint16_t id);

// Whether the world's own rules can turn a cell left holding `left` into one
// holding `now` while nobody touches it: a crop or papyrus grown on, a
// sapling grown into its tree, a falling block fallen away, leaves decayed,
// fluid flowed away or frozen, and an open cell filled by what flows, falls,
// grows or snows into it. Equal blocks are no change.
bool may_become(std::uint16_t left, std::uint16_t now);

// Falling blocks near the given players (every fourth tick in both hosts).
RuleChanges run_falling_blocks(SimState& sim, std::span<const std::array<float, 3>> players);
// One leaf decay step (every fourth tick in both hosts).
RuleChanges run_leaf_decay(SimState& sim);
// The saplings that vanished leaves left, as items on the ground (the
// desktop); a host without drops clears the list instead.
void spawn_sapling_drops(SimState& sim);
void discard_sapling_drops(SimState& sim);
// Honey for hives with a bee near (every 1200 ticks, inside the block step).
void fill_hives(SimState& sim);
// Crop growth every 100 ticks, then sapling growth every 200, from one scan
// of the loaded chunks (the desktop's block step). Trees make green poofs.
// Crops grow every GROWTH_EVERY ticks, saplings every SAPLING_EVERY.
inline constexpr std::uint64_t GROWTH_EVERY = 100;
inline constexpr std::uint64_t SAPLING_EVERY = 200;
RuleChanges run_growth(SimState& sim);
// Every composter one step (the desktop's block step).
void run_composters(SimState& sim);
// Snowfall and tapped logs coming back (every tick in both hosts).
RuleChanges run_snow_and_taps(SimState& sim);

}  // namespace morvatel::sim
