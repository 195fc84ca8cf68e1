// Gamepads in play: which pad drives which local player, the intents of the
// frame and of the tick, players dropping in and leaving, pausing by pad, and
// pad navigation of the screens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/gamepad.hpp"
#include "app/input.hpp"
#include "app/player_slot.hpp"

namespace morvatel {
struct GameState;
class GuiIntegration;
}

namespace morvatel::gamepad_play {

inline constexpr std::size_t MAX_PLAYERS = 4;

// The pad that drives slot i: its own; a lone first player without one also
// plays with pad 0.
std::optional<std::size_t> slot_pad(const std::vector<PlayerSlot>& slots, std::size_t i);

// One intent per slot: slot 0 is the keyboard and mouse merged with its pad,
// the others their pad alone (empty when it yields nothing).
std::vector<PlayerIntent> slot_intents(const InputState& keyboard, bool cursor_captured, const GamepadSystem& pads,
                                       const std::vector<PlayerSlot>& slots, double frame_time);

// The presses the tick acts on; they wait in the slot until one tick takes them.
void add_presses(PlayerIntent& into, const PlayerIntent& from);
// The held part of an intent, with its presses replaced by the waiting ones.
void take_presses(PlayerIntent& intent, PlayerIntent& waiting);

// The frame's presses of every slot join those waiting for a tick.
void latch_presses(GameState& gs);
// The intents of one tick, each slot's waiting presses taken, panels and the
// GUI silencing what they must.
std::vector<PlayerIntent> tick_intents(GameState& gs);

// Polls the pads; a pad lost while playing pauses (once a frame), and the
// first pad pressing Start toggles the pause.
void controller_events(GameState& gs);

// The next free pad's South adds a player, up to four.
void drop_in(GameState& gs);

// Player i + 1 leaves: only that slot goes, the others keep their pads and
// owners. What the leaver carried lies in a grave where they stood and their
// sats pass to the others. The notice for the players who stay; none when
// there is nothing to remove.
std::optional<std::string> remove_player(GameState& gs, std::size_t i);

// The viewports for the current players and window; each slot takes its aspect.
void layout_viewports(GameState& gs);

enum class NavKey : std::uint8_t { Tab, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Enter, Escape };

// The key presses the first connected pad stands for this frame, in order:
// without a focused widget a d-pad press only brings the focus in (Tab).
std::vector<NavKey> gamepad_nav_keys(const GamepadSystem& pads, bool focus);
// Presses those keys into the GUI's next pass; true when the pad's confirm
// (South) was pressed this frame.
bool inject_gamepad_nav(GuiIntegration& gui, const GamepadSystem& pads);

}  // namespace morvatel::gamepad_play
