// What the process does before it settles into one run mode.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/run_mode.hpp"
#include "identity/varnet/native_identity.hpp"

namespace morvatel {

inline constexpr const char* DESKTOP_BANNER[] = {
    "Morvatel -- Prototype (Step 19: Splash + World Management)",
    "Controls: WASD=move, Mouse=look, LClick=break, RClick=place",
    "          1-9 or Scroll=select block, Space=jump, Ctrl=sprint, Shift=sneak",
    "          Double-tap Space=toggle flight, F3=debug, Escape=quit",
};

// Reads the signed-in identity cached in the profile folder and logs who is
// playing ("Signed in as ..." or the guest line). The key is the owner key the
// game state holds and world saves claim; none for a guest.
std::optional<varnet::SignedInIdentity> init_identity(const std::filesystem::path& profile_dir = varnet::PROFILE_DIR);

// Runs the chosen mode: the desktop game as the given player, or a server,
// operator or picture mode; returns the process exit status.
int run_mode(const RunChoice& choice, const std::vector<std::string>& args,
             const std::optional<varnet::SignedInIdentity>& identity);

}  // namespace morvatel
