#include "app/combat_steps.hpp"

#include "app/block_panels.hpp"
#include "app/game_state.hpp"
#include "app/talk_frame.hpp"
#include "sim/villages/deaths.hpp"

namespace morvatel::combat_steps {

void player_deaths(GameState& gs) {
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i) {
        PlayerSlot& s = gs.players.slots[i];
        const bool fresh = s.death_pending;
        // A grid a full inventory cannot take goes with the death, not into a closed grid.
        std::vector<ItemStack> grid;
        if (fresh && s.dead) {
            grid = s.crafting.close_handing_back(s.inventory);
            put_panels_away(gs, i);
        }
        auto done = deaths::handle_player_death(gs.sim, s, i, std::move(grid));
        if (done.notice) gs.hud.play.show_to(i, *done.notice, 6.0);
        if (fresh && s.dead) {
            s.death_cause = s.hurt_by.empty() ? "You died." : s.hurt_by;
            s.death_loss = done.loss;
            s.respawn_asked = false;
        }
        for (const BlockChange& c : done.changes) {
            gs.sim.changes.push_back(c);
            const ChunkKey k = chunk_key_of(c.x, c.y, c.z);
            gs.streaming.remesh_chunks.erase(k);
            if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
        }
    }
    respawn_when_asked(gs);
}

void put_panels_away(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.players.slots[slot];
    // A full inventory leaves what did not fit in the closed grid.
    if (s.crafting.open) (void)s.crafting.close(s.inventory);
    s.explorer.reset();
    block_panels::close_all(s);
    talk_frame::close(gs, slot);
    s.commission_villager.reset();
    s.commission_form.reset();
    s.picking_site = false;
    s.plan_placement.reset();
}

void respawn_when_asked(GameState& gs) {
    // The death screen stays until the player asks to come back.
    for (PlayerSlot& s : gs.players.slots) {
        if (s.dead && s.respawn_asked) deaths::respawn(s);
        if (!s.dead) s.respawn_asked = false;
    }
}

}  // namespace morvatel::combat_steps
