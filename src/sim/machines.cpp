#include "sim/machines.hpp"

#include "world/lighting.hpp"
#include "worldgen/fluids.hpp"
#include "worldgen/pistons.hpp"

namespace morvatel::sim {

RuleChanges run_pistons(SimState& sim) {
    RuleChanges done;
    World& w = sim.world;
    std::vector<std::uint16_t> replaced;
    std::vector<BlockPos> moved = piston::tick_pistons(w, &replaced);
    // One cell may change twice in a step (a block leaves, the next one
    // arrives): each change is relit from the block it replaced.
    for (std::size_t i = 0; i < moved.size(); ++i) {
        BlockPos p = moved[i];
        std::uint16_t old = replaced[i];
        std::uint16_t now = w.get_block(p.x, p.y, p.z);
        if (old != now) {
            lighting::update_for_block_change(w, p, old, now, sim.registry);
            fluids::notify_block_edit(sim.water, sim.lava, w, p, old, now);
        }
        done.relit.push_back(p);
        done.changes.push_back(BlockChange{p.x, p.y, p.z, now, w.meta_at(p)});
    }
    return done;
}

}  // namespace morvatel::sim
