#include "app/play_frame.hpp"

#include "app/camera_frame.hpp"
#include "app/game_state.hpp"
#include "app/input_message.hpp"
#include "app/interaction.hpp"
#include "app/player_steps.hpp"

namespace morvatel::play_frame {

PlayWorld world_of(GameState& gs) {
    PlayWorld pw{gs.sim, gs.slots, gs.play, gs.outgoing_block_edits};
    pw.steps_this_frame = gs.steps_this_frame;
    pw.rebuild_chunk_at = [&gs](BlockPos p) { gs.rebuild_chunk_at(p); };
    pw.queue_light_remesh = [&gs](BlockPos p) { gs.queue_light_remesh(p); };
    return pw;
}

void interact(GameState& gs) {
    PlayWorld pw = world_of(gs);
    auto intents = player_steps::build_intents(gs.play.input, gs.cursor_captured, gs.slots.size());
    camera_frame::before_slots(gs, intents);
    for (std::size_t i = 0; i < gs.slots.size(); ++i) {
        if (gs.slots[i].modal_panel_open()) silence_movement(intents[i]);
        CameraMode mode_before = gs.slots[i].camera.mode;
        std::size_t edits_before = gs.outgoing_block_edits.size();
        interaction::run_slot(pw, i, intents[i], gs.settings.mouse_sensitivity);
        camera_frame::after_slot(gs, i, mode_before);
        // A block placed or broken by hand thuds.
        if (gs.audio && gs.outgoing_block_edits.size() > edits_before) gs.audio->thud();
        if (gs.renderer) {
            const PlayerSlot& s = gs.slots[i];
            gs.renderer->set_block_highlight(i, s.highlight, s.highlight_thin);
            gs.renderer->set_crack_overlay(i, s.crack);
        }
    }
}

void after_step(GameState& gs) { input_message::drop_unsent(gs.outgoing_block_edits, false); }

void end_frame(GameState& gs) { gs.play.input.end_frame(); }

}  // namespace morvatel::play_frame
