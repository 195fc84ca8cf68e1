// The player's side of the Workshop each frame: the Bellows' cage preview,
// blowing blocks up and letting them down, the edit keys and clicks, pinning,
// and the once-a-frame advance of the blow-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/player_intent.hpp"
#include "items/inventory.hpp"
#include "ui/hud_ui.hpp"
#include "ui/workshop_painter.hpp"

namespace morvatel {
struct GameState;
}

namespace morvatel::workshop_frame {

inline constexpr std::int32_t FLOOR_Y = 79;
inline constexpr std::size_t BELLOWS_SLOT = 8;

// A fresh Creative Workshop's gift: the Bellows into the last hotbar slot, or
// the first free slot when that one is taken. False when nothing was free.
bool give_bellows(Inventory& inventory);

// Before the ordinary interaction, while the slot's input is live: the locked
// cell under the crosshair is edited; an edit made (or a colour picked) takes
// the use input, and such a cell always takes the attack, so nothing behind it
// is mined. The Bellows leaves both to the rest of the frame.
void edit_before_use(GameState& gs, std::size_t slot, PlayerIntent& intent, bool live);
// After the ordinary interaction, with the slot's ray pick already made.
void run_slot(GameState& gs, std::size_t slot, const PlayerIntent& intent);
// Once a frame, after the players: advances the blow-ups by the ticks run.
void advance(GameState& gs);
// Pins a locked blow-up: its look becomes the design every block of its type
// wears, and it lets down. False when there was nothing to pin.
bool commit_locked_balloon(GameState& gs, std::uint32_t project_id);

// Opens the face painter on a packed target from the textures as generated;
// an unknown target changes nothing.
void open_painter(GameState& gs, std::uint32_t target_bits);
// Closes the painter when open; false when there was nothing to close.
bool close_painter(GameState& gs);
// Draws the painter over the first player's screen and leaves its answer,
// carried out by apply_painter once the chat has had its turn; false when it
// is not shown there.
bool draw_painter(GameState& gs, std::size_t slot, workshop_painter::Action& answer);
void apply_painter(GameState& gs, workshop_painter::Action answer);
// While a block stands blown up for editing: the edit mode and its keys
// above the hotbar (the avatar's painting has its own line).
void draw_edit_hint(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp);
// The painter's Pin: its faces become the target's active design. False when
// nothing was committed; the painter closes either way.
bool pin_painter(GameState& gs);

// The lower corner of the cage: it grows up and away from the player.
std::array<std::int32_t, 3> cage_anchor(std::array<std::int32_t, 3> block, std::array<float, 3> player);

}  // namespace morvatel::workshop_frame
