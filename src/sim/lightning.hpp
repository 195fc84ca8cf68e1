// What a lightning strike does to the world: the fire it may set at the top
// of the struck column, with the light and the chunks that fire touches.
#pragma once

#include <optional>
#include <vector>

#include "common/geom.hpp"
#include "sim/phases.hpp"
#include "world/block_change.hpp"

namespace morvatel::sim {

struct StrikeOutcome {
    BlockPos bolt_base{};  // the cell above the struck top
    std::optional<BlockChange> fire;
    std::vector<ChunkKey> remesh;  // the 27 chunks around a fire, inside the world's layers
};

// Asks the fire rules to set the strike's fire above the top block; when they
// do, the light is updated and the chunks to re-mesh are listed.
StrikeOutcome apply_strike(SimState& sim, const Strike& strike);

}  // namespace morvatel::sim
