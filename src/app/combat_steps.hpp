// The desktop's combat steps around the shared rules: the players' vitals and
// what hurts them, mob deaths with their credit, and player deaths with their
// graves and respawns.
#pragma once

namespace morvatel {

struct GameState;

namespace combat_steps {

// Vitals, lava and fire, contact attacks, then the dead mobs.
void combat_and_deaths(GameState& gs);
// Graves and markers of fresh deaths, then the respawns whose countdown ended.
void player_deaths(GameState& gs);

}  // namespace combat_steps

}  // namespace morvatel
