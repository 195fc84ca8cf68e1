/*
 * Holds back a timed run until the ground around the first player is ready and has been drawn.
 * hold raises the flag in gs.trial.start_hold, and repeated calls of frame work toward lowering
 * it, while held lets other code ask. Without a renderer, hold calls frame once itself.
 */
#include "app/run_start.hpp"

#include "app/game_state.hpp"
#include "sim/step/streaming.hpp"

namespace morvatel::run_start {

bool ground_ready(GameState& gs, ColumnKey c) {
    const World& w = gs.sim.world;
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            const ColumnKey n{c.x + dx, c.z + dz};
            if (!w.is_column_loaded(n.x, n.z)) return false;
            for (std::int32_t y = 0; y < 6; ++y) {
                const ChunkKey k{n.x, y, n.z};
                // A section counts as waiting while it is queued for remeshing or still with the
                // mesher.
                if (gs.streaming.remesh_chunks.contains(k) || (gs.streaming.meshing && gs.streaming.meshing->waiting(k))) return false;
            }
        }
    return true;
}

void hold(GameState& gs) {
    gs.trial.start_hold = {true, false};
    if (!gs.renderer) frame(gs);
}

bool held(const TrialSession& trial) { return trial.start_hold.held; }

void frame(GameState& gs) {
    StartHold& h = gs.trial.start_hold;
    if (!h.held || gs.players.slots.empty()) return;
    // The position below is read after this, so the ground is checked where the runner stands by
    // then.
    if (gs.trial.active && !gs.trial.active->on_line && !race_play::take_line(gs)) return;
    // Where nothing is drawn there is nothing to wait to see.
    if (gs.wants_meshes()) {
        const auto& p = gs.players.slots[0].position;
        if (!ground_ready(gs, sim::column_of(p[0], p[2]))) {
            h.shown = false;
            return;
        }
        // The first call with ready ground only sets the mark; the next one, if the ground is
        // still ready, lets go.
        if (gs.renderer && !h.shown) {
            h.shown = true;
            return;
        }
    }
    h = {};
    gs.clocks.last_step_at = Clock::now();
    gs.clocks.step_bank = {};
}

}  // namespace morvatel::run_start
