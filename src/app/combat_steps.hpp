// The desktop's player deaths around the shared rules: graves, the death
// screen and the respawns a player asks for.
#pragma once

#include <array>
#include <vector>

#include "sim/state/sim_state.hpp"

namespace morvatel {

struct GameState;

namespace combat_steps {

// Graves and markers of fresh deaths, then the respawns whose countdown ended.
void player_deaths(GameState& gs);
// A player who dies puts down every panel, a commission being arranged and a
// plan being aimed included: nothing waits behind the death screen for the
// respawn, and the crafting grid goes with the inventory.
void put_panels_away(GameState& gs, std::size_t slot);
// A dead player who clicked Respawn gets up at their spawn point.
void respawn_when_asked(GameState& gs);

}  // namespace combat_steps

}  // namespace morvatel
