// The desktop's combat steps around the shared rules: the players' vitals and
// what hurts them, mob deaths with their credit, and player deaths with their
// graves and respawns.
#pragma once

#include <array>
#include <vector>

#include "sim/sim_state.hpp"

namespace morvatel {

struct GameState;

namespace combat_steps {

// Vitals, lava and fire, contact attacks, then the dead mobs.
void combat_and_deaths(GameState& gs);
// Graves and markers of fresh deaths, then the respawns whose countdown ended.
void player_deaths(GameState& gs);
// A dead player who clicked Respawn gets up at their spawn point.
void respawn_when_asked(GameState& gs);

// Species that fight back, each at its place in the creature behaviour:
// bees (stings), then squids, hyenas, sharks (bites) and bears (raids).
// The players are the local slots, then a hosted world's guests; a sting or
// bite lands on the record it targets.
void bees(GameState& gs, const PlayerList& players);
void water_hyenas_bears(GameState& gs, const PlayerList& players);

}  // namespace combat_steps

}  // namespace morvatel
