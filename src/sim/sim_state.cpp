/*
 * Prepares the simulation state for a world and records challenge events in it. reset empties what
 * the previous world left behind, and apply_world_options then copies the settings from the
 * world's metadata. note_challenge only appends to a list that reset clears.
 */
#include "sim/sim_state.hpp"

#include "save/world_meta.hpp"
#include "sim/world_options.hpp"

namespace morvatel::sim {

// Does not assign the options held directly in `sim`, such as play_mode and commands_enabled. They
// keep their old values until apply_world_options runs.
void reset(SimState& sim, std::uint32_t seed, std::uint32_t start_time) {
    sim.world.clear();
    sim.biomes = BiomeGenerator{seed};
    sim.water = WaterSystem{};
    sim.lava = LavaSystem{};
    sim.leaf_decay = LeafDecaySystem{};
    sim.fire.clear();
    sim.entities.clear();
    // Replaces the whole clock, so its other fields return to their defaults and only the time of
    // day is carried in.
    sim.clock = SimClock{.time_of_day = start_time};
    sim.weather = Weather{};
    sim.exhibits.clear();
    sim.workshop_projects = {};
    sim.world.overrides = {};
    sim.changes.clear();
    sim.effects.clear();
    sim.challenge_notes.clear();
    sim.exposed_deepstone.clear();
    sim.first_gem_found = false;
    sim.repaired_columns.clear();
    sim.released_columns.clear();
    sim.parked_since.clear();
    sim.save_folder.clear();
    // Builds still running finish into worlds nobody merges.
    sim.builds.in_flight.clear();
}

void apply_world_options(SimState& sim, const WorldMeta& meta) {
    // The text must match exactly: "Creative" plays as Survival.
    sim.play_mode = play_mode_from_meta_text(meta.game_mode);
    sim.commands_enabled = meta.commands_enabled;
    sim.explosives_enabled = meta.explosives_enabled;
    sim.fire_spread = meta.fire_spread_enabled;
    World& w = sim.world;
    w.is_workshop = meta.is_workshop;
    w.world_type = meta.world_type;
    w.ground = meta.ground;
    w.water_depth = meta.water_depth;
    w.time_lock = meta.time_lock;
    w.mobs_enabled = meta.mobs_enabled;
    w.keep_inventory = meta.keep_inventory;
    // The world's own flag decides over whatever the save remembered.
    w.tavrik.enabled = meta.tavrik_enabled;
}

}  // namespace morvatel::sim

namespace morvatel::sim {

void note_challenge(SimState& sim, std::size_t slot, ChallengeEvent event, bool with_step_message) {
    // `work` is left empty here, so a note that should carry a work award needs it filled in
    // separately.
    sim.challenge_notes.push_back({slot, std::move(event), with_step_message, std::nullopt});
}

}  // namespace morvatel::sim
