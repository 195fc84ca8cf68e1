// Hosting the world in play on the LAN: the desktop's own simulation opened to
// remote players by an in-process hosted server. There is one world: the game
// ticks it as always; the server only takes remote players' inputs and edits
// into it and sends everyone what changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "net/remote_entities.hpp"
#include "sim/state/guests.hpp"
#include "sim/step/streaming.hpp"

namespace morvatel {

struct GameState;
struct NetSession;
struct HostedServer;

// Remote places next to the one local player.
inline constexpr std::size_t HOST_REMOTE_PLACES = 4;
// How long the lobby's "Hosting on LAN" notice stays up, in seconds.
inline constexpr double HOST_NOTICE_SECONDS = 5.0;

struct HostGame {
    std::unique_ptr<HostedServer> server;
    // The joined remote players, drawn in the host's own view (only `players` is used).
    RemoteEntities guests;
    std::chrono::steady_clock::time_point last_tick = std::chrono::steady_clock::now();
    ~HostGame();
};

namespace host {

// The port a hosted world listens on: MORVATEL_HOST_PORT when set to a valid
// port, the LAN port otherwise.
std::uint16_t host_port();
// Starts serving `gs.sim` for the world in `folder` (the world is entered
// afterwards by the caller). Any earlier host is dropped first. A refusal says
// why in the notice and leaves the world to be played alone.
Status start(GameState& gs, const std::string& folder, std::uint16_t port);
bool hosting(const NetSession& net);
// Guests are served as far as the host's own render distance reaches, at
// least one column; nothing happens when not hosting.
void set_view_distance(GameState& gs, std::int32_t columns);
// After each fixed step: the local player's edits and body to the server,
// one server tick, and remote players' edits redrawn.
void step(GameState& gs);
// While the host is paused its world stands still, but remote players are
// still served at the tick rate, so they stay joined.
void serve_paused(GameState& gs, std::chrono::steady_clock::time_point now);
// Stops serving: remote players lose the connection.
void drop(NetSession& net);

// While hosting, the world's rules run over the guests too, from the game's
// own tick. None when not hosting.
sim::GuestList guests(GameState& gs);
// The local slots, then the guests: what mob behaviour and attacks see.
PlayerList world_players(GameState& gs);
std::vector<std::array<float, 3>> world_positions(GameState& gs);
// Guests pick items up; the session hands them over to their games.
void guest_pickups(GameState& gs);
// Where the guests stand, each with the server's view distance, for streaming.
std::vector<sim::StreamCentre> guest_centres(GameState& gs);

}  // namespace host
}  // namespace morvatel
