// A timed run (a race, a scenario's clock) starts when its runner can see and
// move: the ground around player 1 in play, meshed and drawn once. Until then
// the clock waits and player 1 stands still.
#pragma once

#include "world/world.hpp"

namespace morvatel {

struct GameState;
struct TrialSession;

struct StartHold {
    bool held = false;
    // A frame has gone out with the ground ready; the next one lets go.
    bool shown = false;
};

namespace run_start {

// The 3 x 3 columns around c are in play and none of their sections waits
// for a mesh.
bool ground_ready(GameState& gs, ColumnKey c);
// Holds the clock until the ground around player 1 has been drawn. A game
// state that draws nothing waits only for a race's runner to take the line.
void hold(GameState& gs);
bool held(const TrialSession& trial);
// The frame's check, before its steps: a race still off its line takes it
// once its ground stands; the hold ends the frame after the ground was drawn,
// and the step clock restarts so the wait is not caught up.
void frame(GameState& gs);

}  // namespace run_start
}  // namespace morvatel
