// The desktop frame's own phases: the cursor gate, and the playing frame as
// named phases in order (streaming, drop-in players, fixed steps, intents and
// interaction, effects, HUD, re-mesh), plus the end-of-frame input reset.
#pragma once

#include <string_view>
#include <vector>

#include "app/play_state.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::play_frame {

// What the cursor gate does to the pointer this frame.
enum class CursorMove : std::uint8_t { Keep, Release, Capture };
// Only while playing: a panel of the first player (or the game's) or a lost
// focus frees the pointer; with neither, a free pointer is grabbed again.
CursorMove cursor_gate_move(bool playing, bool panel_open, bool has_focus, bool captured);
void cursor_gate(GameState& gs);

// The game state's world, seen by the interaction code.
PlayWorld world_of(GameState& gs);

// One playing frame after the mode dispatch; `trace` records the phase names.
void run_playing(GameState& gs, std::vector<std::string_view>* trace = nullptr);
// The names of the playing frame's phases, in the order they run.
std::vector<std::string_view> play_phase_names();

// The inventory key of player i: opens or closes that player's crafting panel.
void toggle_crafting(GameState& gs, std::size_t i);

// Intents and interaction of every slot, then the renderer's highlight and crack.
void interact(GameState& gs);

// After each fixed step: edits no server will take are not kept.
void after_step(GameState& gs);

// One-shot input is cleared once, at the end of every frame.
void end_frame(GameState& gs);

}  // namespace morvatel::play_frame
