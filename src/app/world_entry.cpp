#include "app/world_entry.hpp"

#include <algorithm>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "save/world_meta.hpp"

namespace morvatel::world_entry {

void enter(GameState& gs, PlayState& play, const std::string& folder, bool chosen_with_pad) {
    auto log = log::get("morvatel_engine::game_loop");
    gs.sim.entities.clear();
    play.toast.reset();
    play.swing_ticks.clear();
    play.sneaking.clear();
    play.last_intent = {};
    gs.outgoing_block_edits.clear();

    gs.slots.resize(1);
    gs.slots[0] = PlayerSlot::create(0, {0.5f, 80.0f, 0.5f}, 0.5f);
    auto [w, h] = gs.surface_size();
    gs.slots[0].camera.aspect = static_cast<float>(std::max(w, 1)) / static_cast<float>(std::max(h, 1));
    for (PlayerSlot& s : gs.slots) {
        s.camera.fov_y = gs.settings.fov_y;
        s.camera.zoom_fov = gs.settings.zoom_fov;
        s.inventory.auto_refill = gs.settings.auto_refill;
    }

    WorldMeta meta = save::load_world_meta(folder);
    gs.sim.biomes = BiomeGenerator{meta.seed};
    gs.sim.fire_spread = meta.fire_spread_enabled;
    gs.sim.explosives = meta.explosives_enabled;
    gs.sim.world.is_workshop = meta.is_workshop;
    gs.sim.world.world_type = meta.world_type;
    gs.sim.world.ground = meta.ground;
    gs.sim.world.water_depth = meta.water_depth;
    gs.sim.world.time_lock = meta.time_lock;
    gs.sim.world.mobs_enabled = meta.mobs_enabled;
    gs.sim.world.keep_inventory = meta.keep_inventory;
    // The text must match exactly: "Creative" plays as Survival.
    gs.sim.play_mode = play_mode_from_meta_text(meta.game_mode);

    gs.last_step_at = Clock::now();
    gs.step_bank = {};
    gs.autosave_counter = 0;
    if (chosen_with_pad) {
        log->info("Player 1: controller");
    } else {
        log->info("Player 1: keyboard+mouse");
        gs.capture_cursor();
    }
}

}  // namespace morvatel::world_entry
