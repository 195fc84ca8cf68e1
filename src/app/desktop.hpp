// The desktop game: the window, its event loop and the running game state.
#pragma once

#include <optional>

#include "identity/varnet/native_identity.hpp"

struct SDL_KeyboardEvent;
struct SDL_MouseButtonEvent;
union SDL_Event;

namespace morvatel {

struct GameState;

// Escape walks back one level: a dropdown's list, a panel of the pause
// menu, the pause menu, a lobby dialog; a bare lobby ends the program.
void escape_one_level(GameState& gs);
// A key pressed in the window: the keys that act at once, the chat, then play.
void handle_key_down(GameState& gs, const SDL_KeyboardEvent& key, bool gui_consumed);
// A press over a screen the GUI took, or with the pointer free, is not the game's.
void handle_mouse_button(GameState& gs, const SDL_MouseButtonEvent& b, bool down, bool gui_consumed);

// One event from the window, routed to the GUI, the chat or play.
void handle_event(GameState& gs, const SDL_Event& ev);

// Runs until the window closes; returns the process exit status.
// The cached signed-in identity, when there is one, owns the worlds saved.
int run_desktop(const std::optional<varnet::SignedInIdentity>& identity);

}  // namespace morvatel
