// The Rig Studio in the running game: Y opens it for the first player, its
// answers dress the creature and place it in front of the player.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/rig_studio_ui.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::rig_studio_frame {

inline constexpr const char* SPAWNED = "Rig spawned \u2014 it walks in place in front of you.";

// Y while the chat is closed and the director is off.
void handle_keys(GameState& gs);
// Opening frees the pointer, closing takes it back.
void toggle(GameState& gs);
// Closes when open; false when there was nothing to close.
bool close(GameState& gs);
// The block the first player's hand would dress a part in: a block, or a
// material that places one.
std::optional<std::uint16_t> held_block(const GameState& gs);
// One answer of the window, its parts in a fixed order: skeleton, part, spawn, close.
void apply(GameState& gs, const rig_studio_ui::RigStudioResponse& response);
// Draws the window while it is open and applies its answer.
void draw(GameState& gs);

}  // namespace morvatel::rig_studio_frame
