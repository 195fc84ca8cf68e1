// What the process does before it settles into one run mode.
#pragma once

#include <string>
#include <vector>

#include "app/run_mode.hpp"

namespace morvatel {

inline constexpr const char* DESKTOP_BANNER[] = {
    "Morvatel -- Prototype (Step 19: Splash + World Management)",
    "Controls: WASD=move, Mouse=look, LClick=break, RClick=place",
    "          1-9 or Scroll=select block, Space=jump, Ctrl=sprint, Shift=sneak",
    "          Double-tap Space=toggle flight, F3=debug, Escape=quit",
};

// Logs who is playing: the cached signed-in identity, or the guest line.
void log_identity_line();

// Runs a server, operator or picture mode; returns the process exit status.
int run_headless_mode(const RunChoice& choice, const std::vector<std::string>& args);

}  // namespace morvatel
