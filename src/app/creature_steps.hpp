// The spawn-marker overlay of the desktop's renderer.
#pragma once

namespace morvatel {

struct GameState;

namespace creature_steps {

// While the overlay is on, every 15 ticks the spawnable tops within 20 of
// player 1 go to the renderer; while it is off the markers are cleared.
void spawn_markers(GameState& gs);

}  // namespace creature_steps

}  // namespace morvatel
