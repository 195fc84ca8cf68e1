// The design wardrobe panel in the running game: K in the Workshop, the
// panel on the first player's screen and what its choices do.
#pragma once

#include <cstddef>

#include "ui/hud_ui.hpp"
#include "ui/wardrobe_ui.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::wardrobe_frame {

// K for the first player in a workshop world, while the chat is closed.
void handle_keys(GameState& gs);
// Opens or closes; opening frees the pointer, closing drops a rename and
// takes the pointer back.
void toggle(GameState& gs);
// Closes when open; false when there was nothing to close.
bool close(GameState& gs);
// Draws the panel on the first player's viewport and carries out its
// choice; false when the panel is not shown there.
bool draw(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);
// One choice of the panel on the player's designs.
void carry_out(GameState& gs, const wardrobe_ui::WardrobeAction& action);

}  // namespace morvatel::wardrobe_frame
