// Conversations with the guide and the villagers: opening one on a use,
// drawing the open one in the player's view and carrying out the answer;
// and the guide key, N.
#pragma once

#include <cstddef>

#include "ui/hud_ui.hpp"

namespace morvatel {

struct GameState;
struct PlayWorld;

namespace talk_frame {

// A use aimed at a villager or the guide opens the conversation; true when taken.
bool use(PlayWorld& pw, std::size_t slot);
// Draws the slot's talk with the guide (or its test-board mission), or with a
// villager, and applies the answer; true when that talk is open.
bool draw_guide(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);
bool draw_villager(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);
// Ends the slot's conversation, whichever is open.
void close(GameState& gs, std::size_t slot);
// Escape ends player 1's open conversation before it would pause; true when one was open.
bool escape(GameState& gs);
// N calls the guide over or sends him home while player 1 has nothing open.
void handle_keys(GameState& gs);

}  // namespace talk_frame
}  // namespace morvatel
