// The screens outside play and what the frame does with what they hand back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "ui/menu.hpp"
#include "ui/pause_menu.hpp"
#include "ui/settings_panel.hpp"

namespace morvatel {

struct GameState;

// Draws the lobby and carries out its hand-back; pad_confirm: the first
// pad's confirm was pressed this frame (a world entered so is played with it).
void run_menu_frame(GameState& gs, bool pad_confirm = false);
// Draws the pause menu over the world and carries out its hand-back.
void run_pause_frame(GameState& gs);
// Draws the screens of play: every viewport's HUD, the map, the chat, the title and the notice.
void draw_hud(GameState& gs);
// Drops an expired notice and draws the one that is left.
void draw_notice(GameState& gs, std::chrono::steady_clock::time_point now);

// The hand-backs on their own, so they can be driven without drawing.
void carry_out_menu_action(GameState& gs, const MenuAction& action, bool pad_confirm = false);
// What the settings panel handed back: apply and save, then the pack, then close.
void carry_out_settings(GameState& gs, const menu::SettingsPanelResult& result);
// The block textures again from the pack in force, and every loaded chunk re-meshed.
// Starts decoding the pack in force on the picture workers; a pack still
// being decoded is dropped.
void rebuild_block_textures(GameState& gs);
// Once a frame: a decoded pack replaces the block textures and remeshes the world.
void take_block_textures(GameState& gs);
void carry_out_pause_action(GameState& gs, menu::PauseAction action, const menu::PauseInputs& inputs);
menu::PauseInputs pause_inputs(const GameState& gs);
// Every way back to the lobby: saves finished, any server connection dropped,
// a recording saved, and `status` (else the recording's line) shown on the lobby.
void return_to_lobby_with(GameState& gs, std::optional<std::string> status);
// Back in the lobby, where the card of a world that could not be opened says
// why (the status line, for a world the list does not show).
void refuse_world(GameState& gs, const std::string& folder, const std::string& reason);
// Every way out of a world saves through here, the design wardrobe first,
// joined or not. A race's beacon is taken down first.
// `autosave` writes the recovery copy and leaves the world's own files as
// they were. A joined server's world is the server's: nothing of it is
// refunded or saved here.
Status save_world_to_leave(GameState& gs, bool autosave = false);
// The window was closed: a world in play is saved as leaving saves it, and
// the run ends.
void close_window(GameState& gs);
// Takes the player to the Workshop to paint a skin: straight back to play
// when already there; otherwise this world is left as "Quit to the lobby"
// leaves it (a world of this computer autosaved first) and the next lobby
// frame enters the Workshop.
void enter_workshop_for_skin_paint(GameState& gs);
// Steps a join under way; `cancel` ends it. True while its dialog stays up.
bool step_join(GameState& gs, bool cancel);
// Saves the world in play; the error text on failure.

// `--shot-lobby [dir]`: writes PNG screenshots of the lobby at three sizes.
int run_shot_lobby(const std::vector<std::string>& args);
// `--shot-signin [path]`: a PNG of the lobby's sign-in dialog showing a sample QR.
int run_shot_signin(const std::vector<std::string>& args);

}  // namespace morvatel
