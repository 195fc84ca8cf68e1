#include "app/play_frame.hpp"

#include "app/game_state.hpp"
#include "app/input_message.hpp"
#include "app/interaction.hpp"
#include "app/player_steps.hpp"
#include "app/remote_play.hpp"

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
    for (std::size_t i = 0; i < gs.slots.size(); ++i) {
        if (gs.slots[i].modal_panel_open()) silence_movement(intents[i]);
        // While the chat is open the keyboard types; player 1 stands still.
        if (i == 0 && gs.screens_ui.chat.open) intents[i] = PlayerIntent{};
        interaction::run_slot(pw, i, intents[i], gs.settings.mouse_sensitivity);
        if (gs.renderer) {
            const PlayerSlot& s = gs.slots[i];
            gs.renderer->set_block_highlight(i, s.highlight, s.highlight_thin);
            gs.renderer->set_crack_overlay(i, s.crack);
        }
    }
}

void after_step(GameState& gs) {
    if (remote_play::joined(gs)) remote_play::send_step_input(gs);
    else input_message::drop_unsent(gs.outgoing_block_edits, false);
}

void end_frame(GameState& gs) { gs.play.input.end_frame(); }

}  // namespace morvatel::play_frame
