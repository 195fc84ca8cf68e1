// The playing frame's share of the game state: per-slot intents and
// interaction after the fixed steps, and the end-of-frame input reset.
#pragma once

#include "app/play_state.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::play_frame {

// The game state's world, seen by the interaction code.
PlayWorld world_of(GameState& gs);

// Intents and interaction of every slot, then the renderer's highlight and crack.
void interact(GameState& gs);

// After each fixed step: edits no server will take are not kept.
void after_step(GameState& gs);

// One-shot input is cleared once, at the end of every frame.
void end_frame(GameState& gs);

}  // namespace morvatel::play_frame
