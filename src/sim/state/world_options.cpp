#include "sim/state/world_options.hpp"

#include "save/world_meta.hpp"

namespace morvatel::sim {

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
