#include "app/combat_steps.hpp"

#include "app/game_state.hpp"
#include "entities/projectile.hpp"
#include "sim/combat.hpp"
#include "sim/combat_items.hpp"
#include "sim/deaths.hpp"

namespace morvatel::combat_steps {

void combat_and_deaths(GameState& gs) {
    const PlayerList players = gs.player_list();
    combat::run_player_combat(gs.sim, players, gs.ui.difficulty == "peaceful");
    for (const deaths::Notice& n : deaths::run_mob_deaths(gs.sim, players, true)) gs.play.show(n.text, n.seconds);
    (void)projectile::tick_projectiles(gs.sim.entities, gs.sim.world, gs.sim.registry);
    if (!gs.slots.empty() && combat_items::fishing_bite(gs.slots[0], gs.sim.clock.tick_count)) {
        emit_effect(gs.sim.effects, {SimEffect::Kind::UseTone, gs.slots[0].position, 0, 0});
        gs.play.show("A bite! Right-click to reel it in.", 3.0);
    }
}

void player_deaths(GameState& gs) {
    for (std::size_t i = 0; i < gs.slots.size(); ++i) {
        PlayerSlot& s = gs.slots[i];
        auto done = deaths::handle_player_death(gs.sim, s, i);
        if (done.notice) gs.play.show(*done.notice, 6.0);
        for (const BlockChange& c : done.changes) {
            gs.outgoing_block_edits.push_back(c);
            const ChunkKey k = chunk_key_of(c.x, c.y, c.z);
            gs.remesh_chunks.erase(k);
            if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
        }
        if (s.dead && s.death_ticks == 0) deaths::respawn(s);
    }
}

}  // namespace morvatel::combat_steps
