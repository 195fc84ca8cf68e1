#include "app/combat_steps.hpp"

#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/pet_steps.hpp"
#include <algorithm>
#include <cmath>

#include "entities/danger_species.hpp"
#include "entities/projectile.hpp"
#include "items/item_info.hpp"
#include "world/block_ids.hpp"
#include "sim/combat.hpp"
#include "sim/combat_items.hpp"
#include "sim/creatures.hpp"
#include "sim/deaths.hpp"
#include "sim/vow.hpp"

namespace morvatel::combat_steps {

void combat_and_deaths(GameState& gs) {
    const PlayerList players = gs.player_list();
    // The Vow runs out a day after the kill.
    for (const deaths::Notice& n : virurare_vow::count_down(players, gs.sim.clock.tick_count))
        gs.play.show(n.text, n.seconds);
    // Hostile mobs strike a hosted world's guests as they strike the host.
    combat::run_player_combat(gs.sim, host::world_players(gs), gs.ui.difficulty == "peaceful");
    pet_steps::answer_hits(gs);
    pet_steps::rescue_to_beds(gs);
    for (const deaths::Notice& n : deaths::run_mob_deaths(gs.sim, players, true)) gs.play.show(n.text, n.seconds);
    const auto spared = [&gs](std::uint64_t shooter, Entity target) {
        if (shooter >= gs.slots.size()) return false;
        const auto sneak = gs.play.sneaking.find(shooter);
        const bool sneaking = sneak != gs.play.sneaking.end() && sneak->second;
        return combat::spares_own_pet(gs.sim.entities, gs.slots[shooter], sneaking, target);
    };
    (void)projectile::tick_projectiles(gs.sim.entities, gs.sim.world, gs.sim.registry, spared);
    for (std::size_t i = 0; i < gs.slots.size(); ++i) {
        PlayerSlot& s = gs.slots[i];
        if (!combat_items::fishing_bite(s, gs.sim.clock.tick_count)) continue;
        emit_effect(gs.sim.effects, {SimEffect::Kind::UseTone, s.position, 0, 0});
        gs.play.show_to(i, "A bite! Right-click to reel it in.", 3.0);
    }
}

void player_deaths(GameState& gs) {
    for (std::size_t i = 0; i < gs.slots.size(); ++i) {
        PlayerSlot& s = gs.slots[i];
        const bool fresh = s.death_pending;
        auto done = deaths::handle_player_death(gs.sim, s, i);
        if (done.notice) gs.play.show_to(i, *done.notice, 6.0);
        if (fresh && s.dead) {
            s.death_cause = s.hurt_by.empty() ? "You died." : s.hurt_by;
            s.death_loss = done.loss;
            s.respawn_asked = false;
        }
        for (const BlockChange& c : done.changes) {
            gs.outgoing_block_edits.push_back(c);
            const ChunkKey k = chunk_key_of(c.x, c.y, c.z);
            gs.remesh_chunks.erase(k);
            if (gs.sim.world.get_chunk(k)) gs.mesh_and_upload(k);
        }
    }
    respawn_when_asked(gs);
}

void respawn_when_asked(GameState& gs) {
    // The death screen stays until the player asks to come back.
    for (PlayerSlot& s : gs.slots) {
        if (s.dead && s.respawn_asked) deaths::respawn(s);
        if (!s.dead) s.respawn_asked = false;
    }
}

namespace {

// A push away from a point, horizontally.
void push_from(PlayerRecord& s, std::array<float, 3> origin, float strength) {
    float dx = s.position[0] - origin[0], dz = s.position[2] - origin[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    s.velocity[0] += dx / len * strength;
    s.velocity[2] += dz / len * strength;
}

}  // namespace

void bees(GameState& gs, const PlayerList& bodies) {
    const auto players = sim::player_positions(bodies);
    for (const BeeSting& sting : species_ai::dispatch_bees(gs.sim.entities, players, gs.sim.clock.tick_count)) {
        if (sting.target < bodies.size()) (void)bodies[sting.target]->take_damage_with_armour(1.0f, combat::killed_by(MobType::Bee));
        gs.sim.entities.despawn(sting.bee);  // a bee stings once
    }
}

void water_hyenas_bears(GameState& gs, const PlayerList& bodies) {
    SimState& sim = gs.sim;
    const auto players = sim::player_positions(bodies);
    const std::uint64_t tick = sim.clock.tick_count;
    species_ai::dispatch_squids(sim.entities, sim.world, tick);
    species_ai::dispatch_hyenas(sim.entities, players, sim.clock.time_of_day);
    for (const SharkBite& bite : species_ai::dispatch_sharks(sim.entities, sim.world, players, tick)) {
        if (bite.target >= bodies.size()) continue;
        PlayerRecord& s = *bodies[bite.target];
        (void)s.take_damage_with_armour(6.0f, combat::killed_by(MobType::Shark));
        push_from(s, bite.origin, 0.4f);
    }
    for (const BearWorldEffect& raid : species_ai::dispatch_bears(sim.entities, sim.world, players, tick)) {
        if (const auto* chest = std::get_if<bear_effect::TakeFood>(&raid)) {
            ChestData* c = sim.world.block_entity_mut<ChestData>({chest->x, chest->y, chest->z});
            if (!c) continue;
            for (Slot& slot : c->slots)
                if (slot && food_value(slot->item)) {
                    if (--slot->count == 0) slot.reset();
                    break;
                }
        } else {
            const auto& field = std::get<bear_effect::EatCrop>(raid);
            const BlockPos p{field.x, field.y, field.z};
            sim.world.set_block(p.x, p.y, p.z, block::TILLED_SOIL);
            // The trampled field is an edit like any other: sent on and meshed now.
            gs.outgoing_block_edits.push_back({p.x, p.y, p.z, block::TILLED_SOIL, sim.world.meta_at(p)});
            const ChunkKey k = chunk_key_of(p.x, p.y, p.z);
            gs.remesh_chunks.erase(k);
            if (sim.world.get_chunk(k)) gs.mesh_and_upload(k);
        }
    }
}

}  // namespace morvatel::combat_steps
