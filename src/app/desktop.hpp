// The desktop game: the window, its event loop and the running game state.
#pragma once

namespace morvatel {

// Runs until the window closes; returns the process exit status.
int run_desktop();

}  // namespace morvatel
