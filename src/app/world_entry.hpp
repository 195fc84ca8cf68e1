// Entering a world: the state of the previous world goes, the new world's
// metadata sets the seed, options and play mode, and loading begins.
#pragma once

#include <string>

#include "app/play_state.hpp"
#include "save/world_meta.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::world_entry {

// What the playing layer resets and reads on entering folder `folder`.
// chosen_with_pad: the world was picked with the gamepad's confirm button.
void enter(GameState& gs, PlayState& play, const std::string& folder, bool chosen_with_pad);
// The same with the metadata given, for a world that has no folder of its own.
void enter_with_meta(GameState& gs, PlayState& play, const WorldMeta& meta, bool chosen_with_pad);

}  // namespace morvatel::world_entry
