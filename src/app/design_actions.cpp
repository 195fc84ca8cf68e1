/*
 * Carries the player's stored designs to what the renderer draws. Edits go into the personal
 * registry, sim.world.adopted_overrides, which is also what is saved; sim.world.overrides is
 * derived from it together with the official set and the world's own, and is replaced whole on
 * every re-apply. An edit is followed by personal_changed, which starts the save countdown and by
 * default redraws. The dirty flag in gs.workshop tells tick and flush whether there is anything to
 * write.
 */
#include "app/design_actions.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "sim/plans/workshop.hpp"
#include "textures/texture_gen.hpp"
#include "world/official_overrides.hpp"
#include "world/wardrobe_store.hpp"

namespace morvatel::design_actions {

namespace {

auto designs_log() { return log::get("morvatel_engine::designs"); }

}  // namespace

// A device reporting 512 layers under a cap of 2048 gives 512. With no renderer, or one that
// reports zero layers, the cap alone is the answer.
std::uint32_t device_layer_limit(const GameState& gs) {
    if (gs.renderer && gs.renderer->textures.max_layers > 0)
        return std::min(gs.renderer->textures.max_layers, gs.workshop.texture_layer_cap);
    return gs.workshop.texture_layer_cap;
}

void rebuild_overrides_and_remesh(GameState& gs) {
    if (gs.renderer) {
        gs.renderer->rebuild_block_textures(gs.sim.world.overrides.pixels);
        gs.renderer->sync_micro_models(gs.workshop.micro_models.meshes());
    }
    // Every loaded column is queued, six chunks each, because a re-apply keeps no record of which
    // blocks changed their look. This happens without a renderer too.
    for (ColumnKey c : gs.sim.world.loaded_columns)
        for (std::int32_t y = 0; y < 6; ++y) gs.streaming.remesh_chunks.insert({c.x, y, c.z});
}

// An official set that cannot be loaded counts as empty and a world blob that cannot be decoded
// counts as absent, so a failure in either still leaves the player's own designs in force.
void reapply_overrides(GameState& gs) {
    auto official = load_official_set(OFFICIAL_CATALOGUE);
    std::optional<OverrideSet> world;
    if (gs.workshop.world_override) {
        if (auto w = OverrideSet::from_blob_bytes(*gs.workshop.world_override)) world = std::move(*w);
        else designs_log()->warn("world_override decode failed (ignoring): {}", w.error());
    }
    const OverrideSet& personal = gs.sim.world.adopted_overrides.set;
    OverrideSet drawn = resolve_render_set(official ? *official : OverrideSet{}, personal, world, gs.workshop.wardrobe_remember);
    const std::uint32_t limit = device_layer_limit(gs);
    if (auto fit = fit_render_set(drawn, personal, world, FIRST_DESIGN_LAYER, limit); fit.dropped > 0)
        designs_log()->warn("{} design libraries left at the stock look: this device allows {} texture layers",
                            fit.dropped, limit);
    // The registry is finished aside, layers included, and then moved in, so
    // rebuild_overrides_and_remesh below reads a complete one.
    OverrideRegistry next;
    next.set = std::move(drawn);
    next.rebuild_layers(FIRST_DESIGN_LAYER);
    gs.sim.world.overrides = std::move(next);

    // Emptied first so that a shape whose design is no longer active does not stay registered.
    gs.workshop.micro_models.clear();
    micro_model_assets::register_flowers(gs.workshop.micro_models, gs.sim.registry);
    for (auto& [block, model] : gs.sim.world.overrides.active_micro_models())
        gs.workshop.micro_models.register_model(block, std::move(model), gs.sim.registry);
    rebuild_overrides_and_remesh(gs);
}

void enter_world(GameState& gs, const WorldMeta& meta) {
    // Must come before the load below, which replaces the wardrobe in memory with the copy on disk
    // and would lose unsaved edits.
    flush(gs);
    gs.workshop.wardrobe_remember = load_remember();
    if (auto mine = wardrobe_store::load()) {
        OverrideRegistry personal;
        personal.set = std::move(*mine);
        personal.rebuild_layers(FIRST_DESIGN_LAYER);
        gs.sim.world.adopted_overrides = std::move(personal);
    }
    gs.workshop.world_override = meta.world_override;
    reapply_overrides(gs);
}

void personal_changed(GameState& gs, bool redraw) {
    // Only the change from clean to dirty restarts the countdown, so steady editing cannot put the
    // save off: edits at ticks 0 and 150 are both written at about tick 200.
    if (!gs.workshop.designs_dirty) gs.workshop.designs_dirty_ticks = 0;
    gs.workshop.designs_dirty = true;
    if (redraw) reapply_overrides(gs);
}

bool reshape_block(GameState& gs, const PlanData& plan, std::uint16_t block) {
    auto model = MicroModelData::from_plan(plan, 16);
    if (!model) {
        designs_log()->warn("workshop reshape bake refused: {}", bake_refusal_name(model.error()));
        return false;
    }
    OverrideRegistry& mine = gs.sim.world.adopted_overrides;
    const DesignLibrary* lib = mine.set.block_library(block);
    NamedDesign d;
    // Numbered from the library's size: a block with two designs gets "Design 3", one without a
    // library "Design 1".
    d.name = fmt::format("Design {}", (lib ? lib->designs.size() : 0) + 1);
    d.micro_model = std::move(*model);
    mine.add_block_design(block, std::move(d), FIRST_DESIGN_LAYER);
    personal_changed(gs);
    return true;
}

void pin_block_project(GameState& gs, std::uint32_t project_id) {
    WorkshopProjects& list = gs.sim.workshop_projects;
    const WorkshopProject* p = workshop::find(list, project_id);
    if (!p) return;
    const auto* target = p->target.block();
    if (!target) {
        gs.hud.play.show("Pin: only blocks can be pinned (v1).", 3.0);
        return;
    }
    if (!p->edit) {
        gs.hud.play.show("Nothing to pin yet — paint or sculpt the blown-up block first.", 3.0);
        return;
    }
    const std::uint16_t block = target->block_id;
    OverrideRegistry& mine = gs.sim.world.adopted_overrides;
    const DesignLibrary* lib = mine.set.block_library(block);
    NamedDesign d;
    d.name = fmt::format("Design {}", (lib ? lib->designs.size() : 0) + 1);
    // A sculpt is pinned as shape only and paint as faces only; just the paint branch checks for
    // free texture layers.
    if (p->edit->sculpted) {
        MicroModelData model = workshop::to_micro_model(*p->edit);
        if (model.voxels.empty()) {
            gs.hud.play.show("Nothing to pin — the sculpt is empty.", 3.0);
            return;
        }
        d.micro_model = std::move(model);
    } else {
        // Room is kept for a full library's worth of new pictures besides the ones drawn now.
        if (gs.sim.world.overrides.pixels.size() + 512 > device_layer_limit(gs)) {
            gs.hud.play.show(PIN_TOO_MANY_LAYERS, 4.0);
            return;
        }
        d.faces = workshop::to_authored_faces(*p->edit, texture_gen::wallpaper_rgba);
    }
    const Cell3 origin = p->origin;
    const auto added = mine.add_block_design(block, std::move(d), FIRST_DESIGN_LAYER);
    personal_changed(gs);
    // The balloon is looked up by origin because another project at the same cell may be the one
    // blown up. The loop ends right after deflate, which is handed the list being walked.
    for (const WorkshopProject& q : list.projects)
        if (q.origin == origin && q.blow_up && q.blow_up->phase != BlowUpPhase::Shrinking) {
            workshop::deflate(list, q.id);
            break;
        }
    WorldMeta meta = save::load_world_meta(gs.world_session.name);
    // The file is written only when the mark is not yet set. A failed write is logged and the pin
    // stands.
    if (!meta.cheats_used) {
        meta.cheats_used = true;
        if (auto st = save::save_world_meta(gs.world_session.name, meta); !st)
            designs_log()->warn("Failed to persist world meta after pin: {}", st.error());
    }
    gs.hud.play.show(added.evicted ? "Wardrobe full — replaced your oldest unused design."
                               : "Pinned — every block of that type now wears your design.",
                 3.0);
}

void adopt_later(GameState& gs, std::vector<std::uint8_t> bytes) {
    gs.workshop.pending_adopted_design = std::move(bytes);
    gs.hud.play.show("Skin adopted \u2014 it'll appear when you enter a world.", 4.0);
}

void adopt_pending(GameState& gs) {
    // Taken out before it is applied, so a blob that is refused is reported once and not tried
    // again on the next call.
    auto bytes = std::exchange(gs.workshop.pending_adopted_design, std::nullopt);
    if (!bytes) return;
    if (auto st = apply_adopted_override_bytes(gs.sim.world.adopted_overrides, *bytes, FIRST_DESIGN_LAYER,
                                               device_layer_limit(gs));
        !st) {
        designs_log()->warn("skin adopt failed: {}", st.error());
        gs.hud.play.show(st.error(), 4.0);
        return;
    }
    personal_changed(gs);
    gs.hud.play.show("Adopted into your Wardrobe \u2014 open it (K) and Set active to wear it.", 3.0);
}

void tick(GameState& gs) {
    if (!gs.workshop.designs_dirty) return;
    // Counts 1 to 199 return and the 200th saves. The counter goes back to zero before the save,
    // so after a failure the flag is still set and a full wait passes before the next try.
    if (++gs.workshop.designs_dirty_ticks < WARDROBE_SAVE_DELAY) return;
    gs.workshop.designs_dirty_ticks = 0;
    if (wardrobe_store::save(gs.sim.world.adopted_overrides.set)) gs.workshop.designs_dirty = false;
}

void flush(GameState& gs) {
    if (!gs.workshop.designs_dirty) return;
    gs.workshop.designs_dirty_ticks = 0;
    if (wardrobe_store::save(gs.sim.world.adopted_overrides.set)) gs.workshop.designs_dirty = false;
}

}  // namespace morvatel::design_actions
