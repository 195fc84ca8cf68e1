#include "app/creature_steps.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/combat_steps.hpp"
#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/pet_steps.hpp"
#include "entities/species_ai.hpp"
#include "render/renderer.hpp"
#include "sim/creatures.hpp"
#include "sim/pets.hpp"
#include "sim/combat.hpp"
#include "sim/spawn_overlay.hpp"

namespace morvatel::creature_steps {

namespace {

// 1.0 through armour; the knock-back lands whether or not the hit did. A
// target is an index into `players` (a hosted world's guests follow the slots).
void apply_goat_impacts(const PlayerList& players, const std::vector<GoatImpact>& impacts) {
    for (const GoatImpact& ram : impacts) {
        if (ram.target >= players.size()) continue;
        PlayerRecord& s = *players[ram.target];
        (void)s.take_damage_with_armour(1.0f, combat::killed_by(MobType::Goat));
        float dx = s.position[0] - ram.origin[0], dz = s.position[2] - ram.origin[2];
        const float len = std::sqrt(dx * dx + dz * dz);
        if (len > 0 && std::isfinite(len)) {
            dx /= len;
            dz /= len;
        } else {
            dx = dz = 0;
        }
        s.velocity[0] += dx * 0.48f;
        s.velocity[1] += 0.3f;
        s.velocity[2] += dz * 0.48f;
    }
}

}  // namespace

void behaviour(GameState& gs) {
    SimState& sim = gs.sim;
    // The dead too; while hosting, the guests after the local slots.
    const PlayerList bodies = host::world_players(gs);
    const auto players = sim::player_positions(bodies);
    sim::spawn_at_night(sim, players);
    sim::run_salt_licks(sim);
    sim::run_mob_ai(sim, players);
    for (const auto& birth : sim::breeding::tick_breeding(sim.entities, sim.clock.tick_count)) {
        gs.play.show(fmt::format("A baby {} was born!", mob_def(birth.kind).name), 3.0);
        // Breeding has no one player behind it; the first local player is credited.
        sim::note_challenge(sim, 0, ChallengeEvent{.kind = ChallengeEvent::Kind::BreedAnimals, .offspring = birth.kind},
                            true);
    }
    std::vector<sim::wolves::Owner> owners;
    for (const PlayerSlot& s : gs.slots) owners.push_back({s.owner_key(), s.position});
    sim::wolves::run_tamed_wolves(sim.entities, owners, sim.clock.tick_count);

    const std::uint64_t tick = sim.clock.tick_count;
    species_ai::dispatch_rabbits(sim.entities, players, tick);
    combat_steps::bees(gs, bodies);
    apply_goat_impacts(bodies, species_ai::dispatch_goats(sim.entities, players, tick));
    pet_steps::answer_hits(gs);
    species_ai::dispatch_horses(sim.entities, tick);
    std::vector<species_ai::LocalOwner> pet_owners;
    for (const PlayerSlot& s : gs.slots) pet_owners.push_back({s.owner_number(), s.position, s.yaw});
    species_ai::dispatch_companions(sim.entities, pet_owners);
    species_ai::dispatch_virurarees(sim.entities, pet_owners, tick);
    pet_steps::parrot_alarms(gs);
    combat_steps::water_hyenas_bears(gs, bodies);
}

void spawn_markers(GameState& gs) {
    if (gs.slots.empty()) return;
    std::vector<BlockPos> cells;
    if (gs.spawn_overlay) {
        if (gs.sim.clock.tick_count % 15 != 0) return;
        const auto& p = gs.slots[0].position;
        cells = spawn_overlay::scan_spawnable(gs.sim.world, {floor_to_i32(p[0]), floor_to_i32(p[1]), floor_to_i32(p[2])}, 20);
    }
    if (gs.renderer) gs.renderer->set_spawn_markers(0, cells);
}

void players_after_combat(GameState& gs) {
    const bool creative = gs.sim.play_mode == PlayMode::Creative;
    for (PlayerSlot& s : gs.slots) {
        if (s.hurt_flash > 0) --s.hurt_flash;
        if (s.invulnerable_ticks > 0) --s.invulnerable_ticks;
        // Graves, dropped inventories, the death screen and the respawn belong to combat.
        if (creative) {
            s.health = s.max_health;
            s.dead = s.death_pending = false;
        }
    }
}

}  // namespace morvatel::creature_steps
