/*
 * Opens the running game's world to remote players through an in-process server and keeps the two
 * in step. start puts a HostGame into the session, and the functions that serve guests do nothing
 * or return an empty list without one. step is the exchange: the host's body and block changes go
 * in, the server ticks, and the guests' states and edits come out. serve_paused runs that same
 * step while the game's own ticks stand still.
 */
#include "app/host.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "common/geom.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "save/save.hpp"
#include "sim/creatures/creatures.hpp"
#include "save/world_meta.hpp"
#include "server/hosted_server.hpp"

namespace morvatel {

// Defined here, where HostedServer is a complete type, as the unique_ptr needs in order to delete
// it.
HostGame::~HostGame() = default;

namespace host {

namespace {

auto host_log() { return log::get("morvatel_engine::host"); }

}  // namespace

std::uint16_t host_port() {
    const auto& vars = process_settings().variables;
    if (auto it = vars.find("MORVATEL_HOST_PORT"); it != vars.end()) {
        unsigned value = 0;
        const std::string& text = it->second;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be a number from 1 to 65535: 4000x fails because parsing stops at
        // the x, and 70000 is out of range. Both give the warning and the default port.
        if (ec == std::errc{} && end == text.data() + text.size() && value > 0 && value <= 65535)
            return static_cast<std::uint16_t>(value);
        host_log()->warn("MORVATEL_HOST_PORT '{}' is no port; hosting on {}", text, QUIC_HOST_PORT);
    }
    return QUIC_HOST_PORT;
}

Status start(GameState& gs, const std::string& folder, std::uint16_t port) {
    host_log()->info("Hosting world: {}", folder);
    // An earlier host is gone even if the new one then fails to start.
    drop(gs.net);
    const WorldMeta meta = save::load_world_meta(folder);
    // Guests see as far as the host's own setting lets it.
    auto server = HostedServer::start_shared(gs.sim, folder, meta.seed, HOST_REMOTE_PLACES, port,
                                             static_cast<std::uint32_t>(std::max(gs.render_distance(), 1)));
    if (!server) {
        host_log()->error("Failed to start hosted server: {}", server.error());
        gs.hud.ui.show_notice(fmt::format("Failed to start hosted server: {}", server.error()), HOST_NOTICE_SECONDS);
        return fail(server.error());
    }
    (*server)->endpoint.difficulty = meta.difficulty;
    // Read before the move below, which leaves the server pointer empty.
    const std::uint16_t bound = (*server)->endpoint.port;
    auto game = std::make_shared<HostGame>();
    game->server = std::move(*server);
    gs.net.host_game = std::move(game);
    host_log()->info("LAN server started on port {}", bound);
    gs.hud.ui.show_notice(fmt::format("Hosting on LAN (port {})", bound), HOST_NOTICE_SECONDS);
    return {};
}

bool hosting(const NetSession& net) { return net.host_game && net.host_game->server; }

void set_view_distance(GameState& gs, std::int32_t columns) {
    if (!hosting(gs.net)) return;
    gs.net.host_game->server->server.render_distance = static_cast<std::uint32_t>(std::max(columns, 1));
}

void step(GameState& gs) {
    if (!hosting(gs.net)) return;
    HostedServer& hs = *gs.net.host_game->server;
    if (!gs.players.slots.empty() && !hs.server.players.empty()) {
        // The host's player is the game's own: the server only shows it to the others.
        const PlayerSlot& s = gs.players.slots[0];
        ServerPlayer& p = hs.server.players[0];
        p.position = s.position;
        p.velocity = s.velocity;
        p.yaw = s.yaw;
        p.pitch = s.pitch;
        p.health = s.health;
        p.hotbar_slot = s.hotbar_slot;
        p.inventory = s.inventory;
    }
    // Appended before the tick so that this tick can send them, then cleared so that the next step
    // does not queue them twice.
    hs.streaming.pending_changes.insert(hs.streaming.pending_changes.end(), gs.sim.changes.begin(),
                                        gs.sim.changes.end());
    gs.sim.changes.clear();
    hs.tick();
    gs.net.host_game->last_tick = std::chrono::steady_clock::now();
    // The local player sees the world itself; what the server sends it is not needed.
    for (auto& local : hs.endpoint.local_clients)
        while (local.try_recv_from_server()) {
        }
    // Rebuilt in full each step, so a guest who left drops out; the local session and those not
    // serving are passed over.
    gs.net.host_game->guests.players.clear();
    for (const PlayerSession& s : hs.sessions.table)
        if (s.serving() && !s.local && s.player < hs.server.players.size())
            gs.net.host_game->guests.players.push_back(
                collect_player_state(hs.server.players[s.player], static_cast<std::uint32_t>(s.player)));
    // The exchange empties the server's list, so each served change is redrawn once.
    for (const BlockChange& c : std::exchange(hs.streaming.served_changes, {})) {
        gs.rebuild_chunks_for_lighting({c.x, c.y, c.z});
        gs.rebuild_chunk_at({c.x, c.y, c.z});
    }
}

// step renews last_tick, so at least TICK_MILLIS pass between paused steps, and a late call runs
// one step without making up missed ones.
void serve_paused(GameState& gs, std::chrono::steady_clock::time_point now) {
    if (!hosting(gs.net) || now - gs.net.host_game->last_tick < std::chrono::milliseconds(TICK_MILLIS)) return;
    step(gs);
}

void drop(NetSession& net) {
    if (!net.host_game) return;
    host_log()->info("Hosted server stopped");
    net.host_game.reset();
}

sim::GuestList guests(GameState& gs) {
    if (!hosting(gs.net)) return {};
    return gs.net.host_game->server->server.guests();
}

PlayerList world_players(GameState& gs) { return sim::with_guests(gs.player_list(), guests(gs)); }

std::vector<std::array<float, 3>> world_positions(GameState& gs) { return sim::player_positions(world_players(gs)); }

// The pickups are settled in the sim at once; the grants then wait in the server, behind any
// earlier ones.
void guest_pickups(GameState& gs) {
    if (!hosting(gs.net)) return;
    GameServer& served = gs.net.host_game->server->server;
    auto grants = sim::run_guest_pickups(gs.sim, served.guests());
    served.pending_grants.insert(served.pending_grants.end(), grants.begin(), grants.end());
}

// Only x and z pick the column; height does not matter. All guests share the one radius.
std::vector<sim::StreamCentre> guest_centres(GameState& gs) {
    std::vector<sim::StreamCentre> out;
    if (!hosting(gs.net)) return out;
    const auto r = static_cast<std::int32_t>(gs.net.host_game->server->server.render_distance);
    for (const sim::Guest& g : guests(gs))
        out.push_back({sim::column_of(g.record->position[0], g.record->position[2]), r});
    return out;
}

}  // namespace host
}  // namespace morvatel
