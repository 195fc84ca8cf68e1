// The desktop's creature steps around the shared rules: spawning, generic and
// species behaviour with their effects on the local players, and the players'
// hurt timers, deaths and respawns.
#pragma once

namespace morvatel {

struct GameState;

namespace creature_steps {

// Night spawning, salt licks, generic behaviour, then the species in their
// fixed order, each species' effects applied before the next one runs.
void behaviour(GameState& gs);
// While the overlay is on, every 15 ticks the spawnable tops within 20 of
// player 1 go to the renderer; while it is off the markers are cleared.
void spawn_markers(GameState& gs);
// Hurt countdowns of the players and the respawn of those whose countdown ended.
void players_after_combat(GameState& gs);

}  // namespace creature_steps

}  // namespace morvatel
