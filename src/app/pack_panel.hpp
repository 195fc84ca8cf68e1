// A pack animal's window for one local player: strapping and opening from the
// use input, and the container panel titled "Pack" that edits a copy of the
// pack's slots and writes it back right after that player's panel.
#pragma once

#include <cstddef>

#include "app/play_state.hpp"
#include "items/container_ui.hpp"
#include "ui/hud_ui.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::pack_panel {

// A chest in hand straps a pack onto the kept donkey or mule in sight;
// sneaking with an empty hand opens its pack. True when the use went here.
bool use(PlayWorld& pw, std::size_t slot);

// One frame's action on the slot's open pack. An animal that is gone or lost
// its pack closes the window and nothing is written. True when something moved.
bool apply_action(PlayWorld& pw, std::size_t slot, const chest_ui::Action& action);

// Draws the slot's open pack, if any, and carries out its click.
// False when no pack is open.
bool draw(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);

}  // namespace morvatel::pack_panel
