// Interface state of the lobby, HUD and pause menu that the game state holds.
#pragma once

namespace morvatel {

struct UiState {};

}  // namespace morvatel
