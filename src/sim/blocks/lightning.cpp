/*
 * Turns a strike into at most one fire, in the cell above the struck top. When the fire rules
 * refuse, the outcome holds only bolt_base; otherwise light is updated after the fire is set, and
 * the change and the chunks to re-mesh are returned.
 */
#include "sim/blocks/lightning.hpp"

#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"

namespace morvatel::sim {

namespace {

// The one place a strike asks the fire rules for fire.
bool ignite(SimState& sim, BlockPos p, std::uint64_t tick) { return sim.fire.ignite(sim.world, p, tick); }

}  // namespace

StrikeOutcome apply_strike(SimState& sim, const Strike& strike) {
    NaturalChanges natural(sim.world);
    StrikeOutcome out;
    out.bolt_base = {strike.x, strike.top + 1, strike.z};
    if (!ignite(sim, out.bolt_base, sim.clock.tick_count)) return out;
    const BlockPos p = out.bolt_base;
    lighting::update_for_block_change(sim.world, p, block::AIR, block::FIRE, sim.registry);
    ChunkKey c = chunk_key_of(p.x, p.y, p.z);
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dz = -1; dz <= 1; ++dz) {
                std::int32_t y = c.y + dy;
                // Layers run from 0 to 5, so a fire in layer 0 or 5 lists 18 chunks instead of 27.
                if (y < 0 || y > 5) continue;
                out.remesh.push_back({c.x + dx, y, c.z + dz});
            }
    out.fire = BlockChange{p.x, p.y, p.z, block::FIRE, 0};
    return out;
}

}  // namespace morvatel::sim
