// A flat stone field with the first player standing on it, looking a little
// down the -z axis, and one frame of that player's hands: what stands at
// (4.5, 80, 2.8) is what the player aims at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "world/block_ids.hpp"

namespace morvatel::test {

// `columns`: how many columns around the origin's are loaded each way.
inline std::unique_ptr<GameState> pasture(std::int32_t columns = 1) {
    auto gs = GameState::create(nullptr);
    for (std::int32_t cx = -columns; cx <= columns; ++cx)
        for (std::int32_t cz = -columns; cz <= columns; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
    const int from = -8 - 16 * (columns - 1);
    for (int x = from; x < 24; ++x)
        for (int z = from; z < 24; ++z) gs->sim.world.set_block(x, 79, z, block::STONE);
    PlayerSlot& s = gs->players.slots[0];
    s.position = {4.5f, 80.0f, 4.5f};
    s.on_ground = true;
    s.yaw = 0.0f;
    s.pitch = -0.3f;
    return gs;
}

// One frame of the first player with the use (and attack) input held or not.
inline void hands_frame(GameState& gs, bool use, bool attack = false) {
    PlayWorld pw{gs.sim, gs.players.slots, gs.hud.play, gs.sim.changes};
    pw.steps_this_frame = 1;
    PlayerIntent in;
    in.cursor_captured = true;
    in.secondary_held = use;
    in.primary_held = attack;
    interaction::run_slot(pw, 0, in, 0.0f);
}

inline std::string toast(const GameState& gs) { return gs.hud.play.toast ? gs.hud.play.toast->text : ""; }

}  // namespace morvatel::test
