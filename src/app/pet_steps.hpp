// The desktop's pet steps around the shared rules: leads, parrot alarms, the
// perched parrots of hurt players, and dying pets carried to their beds.
#pragma once

namespace morvatel {

struct GameState;

namespace pet_steps {

// Every lead pulls or snaps; perched parrots of players hurt so far come down first.
void tethers(GameState& gs);
void parrot_alarms(GameState& gs);
// Each player hurt since the last call loses their perched parrots.
void answer_hits(GameState& gs);
// Before the dead are removed: pets with a bed in reach are saved.
void rescue_to_beds(GameState& gs);

}  // namespace pet_steps

}  // namespace morvatel
