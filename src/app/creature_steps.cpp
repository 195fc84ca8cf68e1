/*
 * Updates the renderer's spawn markers around the first player: while the overlay is on it rescans
 * on every 15th tick, and while it is off it passes an empty list.
 */
#include "app/creature_steps.hpp"

#include "app/game_state.hpp"
#include "render/renderer.hpp"
#include "sim/blocks/spawn_overlay.hpp"

namespace morvatel::creature_steps {

void spawn_markers(GameState& gs) {
    if (gs.players.slots.empty()) return;
    std::vector<BlockPos> cells;
    if (gs.hud.spawn_overlay) {
        // Between scans the renderer is not called, so the last markers sent are not replaced.
        if (gs.sim.clock.tick_count % 15 != 0) return;
        const auto& p = gs.players.slots[0].position;
        cells = spawn_overlay::scan_spawnable(gs.sim.world, {floor_to_i32(p[0]), floor_to_i32(p[1]), floor_to_i32(p[2])}, 20);
    }
    if (gs.renderer) gs.renderer->set_spawn_markers(0, cells);
}

}  // namespace morvatel::creature_steps
