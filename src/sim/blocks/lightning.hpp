// What a lightning strike does to the world: the fire it may set at the top
// of the struck column, with the light and the chunks that fire touches.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/geom.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_change.hpp"

namespace morvatel::sim {

// Where a bolt comes down: a column, its top, and the roll behind it.
struct Strike {
    std::int32_t x = 0, z = 0, top = 0;
    std::uint64_t seed = 0;
};

struct StrikeOutcome {
    BlockPos bolt_base{};  // the cell above the struck top
    std::optional<BlockChange> fire;
    std::vector<ChunkKey> remesh;  // the 27 chunks around a fire, inside the world's layers
};

// Asks the fire rules to set the strike's fire above the top block; when they
// do, the light is updated and the chunks to re-mesh are listed.
StrikeOutcome apply_strike(SimState& sim, const Strike& strike);

}  // namespace morvatel::sim
