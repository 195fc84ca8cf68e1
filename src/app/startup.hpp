// What the process does before it settles into one run mode.
#pragma once

#include <filesystem>
#include <optional>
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

// The signed-in key cached in the identity file, when it holds a valid one.
std::optional<std::string> load_cached_pubkey(const std::filesystem::path& path);
// The npub form of a hex key, or the text unchanged when it is not 32 bytes.
std::string npub_of(const std::string& pubkey_hex);

// Logs who is playing: the cached signed-in identity, or the guest line.
void log_identity_line();

// Runs a server, operator or picture mode; returns the process exit status.
int run_headless_mode(const RunChoice& choice, const std::vector<std::string>& args);

}  // namespace morvatel
