#include "app/design_actions.hpp"

#include <limits>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "world/official_overrides.hpp"
#include "world/wardrobe_store.hpp"

namespace morvatel::design_actions {

namespace {

auto designs_log() { return log::get("morvatel_engine::designs"); }

}  // namespace

std::uint32_t device_layer_limit(const GameState& gs) {
    if (gs.renderer && gs.renderer->max_texture_layers > 0) return gs.renderer->max_texture_layers;
    return std::numeric_limits<std::uint32_t>::max();
}

void rebuild_overrides_and_remesh(GameState& gs) {
    if (gs.renderer) {
        gs.renderer->rebuild_block_textures(gs.sim.world.overrides.pixels);
        gs.renderer->sync_micro_models(gs.micro_models.meshes());
    }
    for (ColumnKey c : gs.sim.world.loaded_columns)
        for (std::int32_t y = 0; y < 6; ++y) gs.remesh_chunks.insert({c.x, y, c.z});
}

void reapply_overrides(GameState& gs) {
    auto official = load_official_set(OFFICIAL_CATALOGUE);
    std::optional<OverrideSet> world;
    if (gs.world_override) {
        if (auto w = OverrideSet::from_blob_bytes(*gs.world_override)) world = std::move(*w);
        else designs_log()->warn("world_override decode failed (ignoring): {}", w.error());
    }
    const OverrideSet& personal = gs.sim.world.adopted_overrides.set;
    OverrideSet drawn = resolve_render_set(official ? *official : OverrideSet{}, personal, world, gs.wardrobe_remember);
    const std::uint32_t limit = device_layer_limit(gs);
    if (auto fit = fit_render_set(drawn, personal, world, FIRST_DESIGN_LAYER, limit); fit.dropped > 0)
        designs_log()->warn("{} design libraries left at the stock look: this device allows {} texture layers",
                            fit.dropped, limit);
    OverrideRegistry next;
    next.set = std::move(drawn);
    next.rebuild_layers(FIRST_DESIGN_LAYER);
    gs.sim.world.overrides = std::move(next);

    gs.micro_models.clear();
    micro_model_assets::register_flowers(gs.micro_models, gs.sim.registry);
    for (auto& [block, model] : gs.sim.world.overrides.active_micro_models())
        gs.micro_models.register_model(block, std::move(model), gs.sim.registry);
    rebuild_overrides_and_remesh(gs);
}

void enter_world(GameState& gs, const WorldMeta& meta) {
    flush(gs);
    gs.wardrobe_remember = load_remember();
    if (auto mine = wardrobe_store::load()) {
        OverrideRegistry personal;
        personal.set = std::move(*mine);
        personal.rebuild_layers(FIRST_DESIGN_LAYER);
        gs.sim.world.adopted_overrides = std::move(personal);
    }
    gs.world_override = meta.world_override;
    reapply_overrides(gs);
}

void personal_changed(GameState& gs, bool redraw) {
    if (!gs.designs_dirty) gs.designs_dirty_ticks = 0;
    gs.designs_dirty = true;
    if (redraw) reapply_overrides(gs);
}

void tick(GameState& gs) {
    if (!gs.designs_dirty) return;
    if (++gs.designs_dirty_ticks < WARDROBE_SAVE_DELAY) return;
    gs.designs_dirty_ticks = 0;
    if (wardrobe_store::save(gs.sim.world.adopted_overrides.set)) gs.designs_dirty = false;
}

void flush(GameState& gs) {
    if (!gs.designs_dirty) return;
    gs.designs_dirty_ticks = 0;
    if (wardrobe_store::save(gs.sim.world.adopted_overrides.set)) gs.designs_dirty = false;
}

}  // namespace morvatel::design_actions
