// The screens outside play and what the frame does with what they hand back.
#pragma once

namespace morvatel {

struct GameState;

// Draws the lobby and carries out its hand-back.
void run_menu_frame(GameState& gs);
// Draws the pause menu over the world and carries out its hand-back.
void run_pause_frame(GameState& gs);
// Draws the in-game HUD of every viewport.
void draw_hud(GameState& gs);

}  // namespace morvatel
