// The desktop game: the window, its event loop and the running game state.
#pragma once

#include <optional>

#include "identity/varnet/native_identity.hpp"

namespace morvatel {

// Runs until the window closes; returns the process exit status.
// The cached signed-in identity, when there is one, owns the worlds saved.
int run_desktop(const std::optional<varnet::SignedInIdentity>& identity);

}  // namespace morvatel
