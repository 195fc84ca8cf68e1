// The screens of play, once per frame: every viewport's HUD, then the fund
// dialog, the empty-quarter prompt, the map and the chat, then the window title
// and the notice. Screens read the game state; their hand-backs change it here.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/input.hpp"
#include "net/remote_client.hpp"
#include "server/console_snapshot.hpp"
#include "ui/chat_ui.hpp"
#include "ui/hud_pieces.hpp"
#include "ui/map_ui.hpp"

namespace morvatel {
struct GameState;
struct PlayerSlot;
struct WorldMeta;
}

namespace morvatel::play_screens {

void run(GameState& gs);
// The panels in the order a viewport looks for the one it draws.
std::vector<std::string_view> panel_chain_names();

// Minimap: rebuilt on a new chunk column or 10 ticks after the last build;
// released when switched off or in the Workshop.
void refresh_minimap(GameState& gs);
// The full map's picture, when it is marked for a rebuild.
void refresh_map(GameState& gs);
// The map key: opens on the first player at zoom 3, or closes.
// Closes an open map; false when it was not open.
bool close_map(GameState& gs);
void toggle_map(GameState& gs);
// Close, zoom, pan, pin, delete, teleport, in that order.
void apply_map_action(GameState& gs, const map_ui::MapAction& action);

// T opens the chat empty and / with "/" typed; true when the key did so.
bool open_chat_from_key(GameState& gs, KeyCode key);
void carry_out_chat(GameState& gs, const chat_ui::ChatOutcome& outcome);

// Only the first player's gauge opens the fund dialog, at 1000 sats.
void gauge_clicked(GameState& gs, std::size_t slot);
// The fund dialog's answer: a log line and, on confirm, a notice; nothing is paid.
void carry_out_fund(GameState& gs, const hud_ui::FundDecision& decision);

hud_ui::DebugProbe debug_probe(const GameState& gs, const PlayerSlot& slot);
std::string window_title(const GameState& gs);
std::vector<hud_ui::RosterEntry> roster_of(const std::map<std::uint32_t, RemoteIdentity>& identities);

// Drops an expired notice and draws the one raised last.
void draw_notice(GameState& gs, std::chrono::steady_clock::time_point now);
// The notice line on screen now (the newer of the toast and the game's
// notice), none when both have gone.
const std::string* shown_notice(const GameState& gs, std::chrono::steady_clock::time_point now);

// A new world starts with no map picture of the old one.
void on_world_entry(GameState& gs, const WorldMeta& meta);

}  // namespace morvatel::play_screens
