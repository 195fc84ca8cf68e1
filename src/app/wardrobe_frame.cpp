/*
 * Runs the panel in which the first player picks, renames and deletes block designs. Both the key
 * and the panel's own Close end in toggle, which keeps the open flag and the cursor in step. Each
 * frame draw shows the panel and passes the returned choice to carry_out, which edits the world's
 * adopted overrides and then has design_actions follow up on the change.
 */
#include "app/wardrobe_frame.hpp"

#include "app/design_actions.hpp"
#include "app/game_state.hpp"
#include "world/wardrobe_store.hpp"

namespace morvatel::wardrobe_frame {

using namespace wardrobe_ui::wardrobe_action;

void handle_keys(GameState& gs) {
    // Outside a workshop world the key does nothing at all, so it cannot close the panel there
    // either.
    if (!gs.hud.play.input.k_pressed || gs.hud.screens_ui.chat.open) return;
    if (!gs.sim.world.is_workshop) return;
    toggle(gs);
}

void toggle(GameState& gs) {
    gs.workshop.wardrobe_open = !gs.workshop.wardrobe_open;
    if (gs.workshop.wardrobe_open) {
        gs.release_cursor();
        return;
    }
    // A half-typed name must not reappear when the panel is opened again.
    gs.workshop.wardrobe_rename.buffer.reset();
    gs.capture_cursor();
}

// Goes through toggle so that the rename buffer and cursor get the same treatment as with the key.
bool close(GameState& gs) {
    if (!gs.workshop.wardrobe_open) return false;
    toggle(gs);
    return true;
}

// SelectBlock touches only the panel's state; a choice without a branch here has no effect.
void carry_out(GameState& gs, const wardrobe_ui::WardrobeAction& action) {
    OverrideRegistry& mine = gs.sim.world.adopted_overrides;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Close>) {
                close(gs);
            } else if constexpr (std::is_same_v<A, SelectBlock>) {
                gs.workshop.wardrobe_selected_block = a.block;
            } else if constexpr (std::is_same_v<A, SetActive>) {
                // A design gone meanwhile changes nothing, but the redraw and save still follow.
                mine.set_block_active(a.block, a.design, FIRST_DESIGN_LAYER);
                design_actions::personal_changed(gs);
            } else if constexpr (std::is_same_v<A, UseOriginal>) {
                mine.clear_block_active(a.block, FIRST_DESIGN_LAYER);
                design_actions::personal_changed(gs);
            } else if constexpr (std::is_same_v<A, Rename>) {
                mine.rename_block_design(a.block, a.design, a.name);
                gs.workshop.wardrobe_rename.buffer.reset();
                design_actions::personal_changed(gs, false);
            } else if constexpr (std::is_same_v<A, Delete>) {
                mine.delete_block_design(a.block, a.design, FIRST_DESIGN_LAYER);
                design_actions::personal_changed(gs);
            } else if constexpr (std::is_same_v<A, SetRemember>) {
                gs.workshop.wardrobe_remember = a.on;
                wardrobe_store::save_remember(a.on);
                design_actions::reapply_overrides(gs);
            }
        },
        action);
}

bool draw(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    // Only the first player owns the designs, so only that screen shows them.
    if (slot != 0 || !gs.workshop.wardrobe_open || !gs.gui) return false;
    // The choice is applied after the panel has been drawn, so its effect shows from the next draw
    // on.
    const wardrobe_ui::BlockDesigns designs = gs.sim.world.adopted_overrides.set.block_designs;
    carry_out(gs, wardrobe_ui::draw_wardrobe_ui(*gs.gui, vp, slot, designs, gs.sim.registry, gs.workshop.wardrobe_selected_block,
                                            gs.workshop.wardrobe_remember, gs.workshop.wardrobe_rename));
    return true;
}

}  // namespace morvatel::wardrobe_frame
