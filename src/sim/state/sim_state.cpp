/*
 * Returns the shared simulation to an empty world built on a given seed, and queues challenge
 * events for the host to collect.
 */
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

void reset(SimState& sim, std::uint32_t seed, std::uint32_t start_time) {
    sim.world.clear();
    sim.biomes = BiomeGenerator{seed};
    sim.water = WaterSystem{};
    sim.lava = LavaSystem{};
    sim.leaf_decay = LeafDecaySystem{};
    sim.fire.clear();
    sim.entities.clear();
    // Naming only the time of day puts the other clock fields back to their defaults, so
    // tick_count restarts at 0. Weather's end ticks are measured on that count and are cleared
    // along with it.
    sim.clock = SimClock{.time_of_day = start_time};
    sim.weather = Weather{};
    sim.exhibits.clear();
    sim.workshop_projects = {};
    sim.world.overrides = {};
    sim.changes.clear();
    sim.effects.clear();
    sim.challenge_notes.clear();
    sim.exposed_deepstone.clear();
    sim.auction_bids.clear();
    sim.first_gem_found = false;
    sim.repaired_columns.clear();
    sim.released_columns.clear();
    sim.parked_since.clear();
    sim.save_folder.clear();
    // Builds still running finish into worlds nobody merges.
    sim.builds.in_flight.clear();
}

void note_challenge(SimState& sim, std::size_t slot, ChallengeEvent event, bool with_step_message) {
    sim.challenge_notes.push_back({slot, std::move(event), with_step_message, std::nullopt});
}

}  // namespace morvatel::sim
