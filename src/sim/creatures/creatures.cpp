/*
 * Thin steps that hand the simulation's entities, world and clock to the spawning, mob and salt
 * lick rules. Spawning and mob behaviour take the players as a plain list of positions, which
 * player_positions builds from the records.
 */
#include "sim/creatures/creatures.hpp"

#include "entities/mob_ai.hpp"
#include "entities/salt_lick.hpp"
#include "entities/spawning.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel::sim {

std::vector<std::array<float, 3>> player_positions(const PlayerList& players) {
    std::vector<std::array<float, 3>> out;
    out.reserve(players.size());
    for (const PlayerRecord* p : players) out.push_back(p->position);
    return out;
}

void spawn_at_night(SimState& sim, const std::vector<std::array<float, 3>>& players) {
    // Time of day 800 rolls and 801 does not; a clock held still on a multiple rolls on every
    // call.
    if (sim.clock.time_of_day % SPAWN_ROLL_EVERY != 0) return;
    tick_mob_spawning(sim.entities, sim.world, spawning_time(sim.world, sim.clock.time_of_day), players);
}

void run_mob_ai(SimState& sim, const std::vector<std::array<float, 3>>& players) {
    tick_mob_ai(sim.entities, sim.world, sim.registry, players);
}

void run_salt_licks(SimState& sim) { salt_lick::tick_salt_lick_regen(sim.entities, sim.world, sim.clock.tick_count); }

}  // namespace morvatel::sim
