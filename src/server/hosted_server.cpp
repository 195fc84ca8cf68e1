#include "server/hosted_server.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <malloc.h>
#include <map>
#include <set>
#include <tuple>
#include <cstdlib>
#include <random>
#include <sys/random.h>

#include "common/encoding.hpp"
#include "world/physics.hpp"
#include "common/log.hpp"
#include "common/worker_pool.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "entities/cart.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"
#include "entities/mob_ai.hpp"
#include "nostr/bech32.hpp"
#include "nostr/keys.hpp"
#include "identity/server_identity/proof.hpp"
#include "identity/varnet/auth_event.hpp"
#include "identity/varnet/origin.hpp"
#include "identity/varnet/verify.hpp"
#include "server/edited_columns.hpp"
#include "sim/state/guests.hpp"
#include "sim/step/streaming.hpp"
#include "sim/villages/deaths.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::hosted_server"); }

constexpr std::uint16_t REACH_CLAW_ID = 168;
// Block changes kept for one player whose updates are held back.
constexpr std::size_t OWED_CHANGES_LIMIT = 1 << 16;
// Columns brought into play in one tick to answer edits made where the server
// had none, and the edits one guest may have waiting for an answer: those for
// their columns, or those of the inputs past one tick's packet budget.
constexpr std::size_t ANSWER_LOADS_PER_TICK = 4;
constexpr std::size_t WAITING_ANSWERS_LIMIT = 4096;
// Messages read from a connection the server lets go: as many as its queue holds.
constexpr std::size_t LAST_MESSAGES_READ = std::max(WS_SERVER_QUEUE_MESSAGES, QUIC_SERVER_QUEUE_MESSAGES);

// The time a guest's game shows: a world whose time is locked is sent the
// locked time, as the guest's game does not know of the lock.
std::uint32_t shown_time_of_day(const SimState& sim) {
    return effective_world_time(sim.world.time_lock, sim.clock.time_of_day);
}

// Control characters U+0000-U+001F and U+007F-U+009F, read from UTF-8 that the
// decoder already checked.
bool has_control_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080-U+009F are C2 80 .. C2 9F.
        if (c == 0xC2 && i + 1 < s.size()) {
            auto n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return true;
        }
    }
    return false;
}

bool finite_input(const InputPacket& in) {
    for (float v : {in.x, in.y, in.z, in.yaw, in.pitch, in.health, in.move_forward, in.move_right})
        if (!std::isfinite(v)) return false;
    return true;
}

std::string npub_of(const PublicKey& key) { return nostr::npub_encode(key); }

// Past the world's reach nothing is kept or brought into play.
bool within_world(const BlockChange& c) {
    return c.y >= 0 && c.y < WORLD_HEIGHT && std::abs(static_cast<double>(c.x)) <= PLAYABLE_DISTANCE &&
           std::abs(static_cast<double>(c.z)) <= PLAYABLE_DISTANCE;
}

struct KeptCell {
    std::uint16_t block = block::AIR;
    std::uint8_t meta = 0;
};

// What the server keeps in an edit's cell. Outside the world, or where the
// ground cannot be known, nothing.
KeptCell kept_cell(const World& world, const BlockChange& c, bool known) {
    if (!known) return {};
    return {world.get_block(c.x, c.y, c.z), world.meta_at({c.x, c.y, c.z})};
}

// An edit the server did not make, whatever it was, is told as bedrock, then
// as the cell stands. Bedrock never opens in play, so the game reads the pair
// as its edit refused even where the cell shows what the edit would have left
// (another player made the same edit first); a reader that knows nothing of
// refusals just sets the cell twice.
void answer_refused(std::vector<BlockChange>& words, const BlockChange& c, KeptCell kept) {
    words.push_back({c.x, c.y, c.z, block::BEDROCK, 0});
    words.push_back({c.x, c.y, c.z, kept.block, kept.meta});
}

bool is_leave(const Message& m) { return m.size() == 1 && m[0] == static_cast<std::uint8_t>(PacketType::Leave); }

std::optional<std::string> npub_of(const std::optional<PublicKey>& key) {
    if (!key) return std::nullopt;
    return npub_of(*key);
}

}  // namespace

// ---- start and drop ---------------------------------------------------------------

HostedServer::HostedServer(std::size_t local_players, const std::string& name, std::uint32_t seed)
    : server(local_players, name, seed) {
    endpoint.local_count = local_players;
    endpoint.world_name = name;
}

HostedServer::HostedServer(SimState& shared, std::size_t local_players, const std::string& name, std::uint32_t seed)
    : server(shared, local_players, name, seed) {
    endpoint.local_count = local_players;
    endpoint.world_name = name;
}

// Updates are built on the workers and freed on the network threads, a few
// megabytes every tick: left to itself, the allocator hands those pages back
// after each tick and faults them in again on the next.
void keep_freed_pages() {
    static const bool once = [] {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
        return true;
    }();
    (void)once;
}

namespace {

// A run's number: from the system's random source, never a clock, so a run
// started again (a clock set back after a crash included) never repeats one.
std::uint64_t draw_run() {
    std::uint64_t run = 0;
    while (run == 0) {
        std::array<std::uint8_t, 8> bytes{};
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < bytes.size()) {
            std::random_device device;  // the kernel's source by another way in
            for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
        }
        for (std::uint8_t b : bytes) run = (run << 8) | b;
    }
    return run;
}

}  // namespace

Result<std::unique_ptr<HostedServer>> HostedServer::start(std::size_t local_players, const std::string& world_name,
                                                          std::uint32_t seed, std::size_t max_remote, bool websocket,
                                                          std::uint16_t port, std::uint32_t render_distance,
                                                          std::size_t known_players) {
    auto hs = std::make_unique<HostedServer>(local_players, world_name, seed);
    hs->server.known_players_limit = known_players;
    return open(std::move(hs), max_remote, websocket, port, render_distance);
}

Result<std::unique_ptr<HostedServer>> HostedServer::start_shared(SimState& sim, const std::string& world_name,
                                                                 std::uint32_t seed, std::size_t max_remote,
                                                                 std::uint16_t port, std::uint32_t render_distance) {
    auto hs = std::make_unique<HostedServer>(sim, 1, world_name, seed);
    return open(std::move(hs), max_remote, false, port, render_distance);
}

Result<std::unique_ptr<HostedServer>> HostedServer::open(std::unique_ptr<HostedServer> hs, std::size_t max_remote,
                                                         bool websocket, std::uint16_t port,
                                                         std::uint32_t render_distance) {
    const std::size_t local_players = hs->endpoint.local_count;
    const std::string world_name = hs->endpoint.world_name;
    hs->server.render_distance = render_distance;
    hs->endpoint.port = websocket || port != 0 ? port : QUIC_HOST_PORT;
    hs->endpoint.quic = !websocket;
    hs->endpoint.max_remote = max_remote;
    // Whatever strangers make the server write, on any thread, draws on one budget.
    auto budget = churn_budget();
    hs->sessions.connection_lines.share_budget(budget);
    hs->sessions.peer_lines.share_budget(budget);
    hs->server.peer_lines.share_budget(budget);
    hs->endpoint.accept_shared->connection_lines.share_budget(budget);
    for (std::size_t i = 0; i < local_players; ++i) {
        auto pair = make_channel_pair();
        hs->endpoint.local_clients.push_back(std::move(pair.client));
        PlayerSession& local = add_session(hs->sessions, std::move(pair.server), i, true);
        local.phase = SessionPhase::Joined;
        local.joined_at = local.since;
    }
    hs->server.run = draw_run();
    // A shared world is loaded and run by its owner already.
    if (!hs->server.serves_shared_world())
        if (auto loaded = hs->server.initial_load(); !loaded) return fail(loaded.error());
    hs->endpoint.difficulty = hs->server.difficulty;
    if (!websocket) hs->endpoint.broadcaster.emplace(hs->endpoint.port);

    if (max_remote > 0) {
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        hs->endpoint.new_transports = std::move(rx);
        if (websocket) {
            auto thread = spawn_ws_accept_thread(port, max_remote, hs->endpoint.accept_shared, std::move(tx));
            if (!thread) return fail(thread.error());
            hs->endpoint.accept_thread = std::move(*thread);
        } else {
            auto thread =
                spawn_quic_accept_thread(hs->endpoint.port, max_remote, hs->endpoint.accept_shared, std::move(tx));
            if (!thread) return fail(thread.error());
            hs->endpoint.accept_thread = std::move(*thread);
            hs->endpoint.port = hs->endpoint.accept_shared->bound_port;
        }
    }
    logger()->info("Hosted server started: '{}' with {} local player(s), max remote = {}", world_name, local_players,
                   max_remote);
    hs->admin.require_signin = !websocket;
    return hs;
}

HostedServer::~HostedServer() {
    endpoint.accept_shared->stop = true;
    if (endpoint.accept_thread && endpoint.accept_thread->joinable()) endpoint.accept_thread->join();
}

// ---- sessions ------------------------------------------------------------------------

InputWindow::Seen InputWindow::take(std::uint64_t sequence) {
    if (sequence == 0 || sequence == highest) return Seen::Again;
    if (sequence > highest) {
        const std::uint64_t ahead = sequence - highest;
        if (ahead > INPUT_WINDOW) {
            below.reset();
        } else {
            below <<= ahead;
            if (highest != 0) below.set(ahead - 1);
        }
        highest = sequence;
        return Seen::New;
    }
    const std::uint64_t back = highest - sequence;
    if (back > INPUT_WINDOW) return Seen::TooOld;
    if (below.test(back - 1)) return Seen::Again;
    below.set(back - 1);
    return Seen::Overtaken;
}

PlayerSession* session_of(SessionTable& sessions, std::size_t player) {
    auto it = std::lower_bound(sessions.table.begin(), sessions.table.end(), player,
                               [](const PlayerSession& s, std::size_t p) { return s.player < p; });
    return it != sessions.table.end() && it->player == player ? &*it : nullptr;
}

const PlayerSession* session_of(const SessionTable& sessions, std::size_t player) {
    return session_of(const_cast<SessionTable&>(sessions), player);
}

std::size_t free_player_index(const SessionTable& sessions) {
    std::size_t expected = 0;
    for (const PlayerSession& s : sessions.table) {
        if (s.player != expected) return expected;
        ++expected;
    }
    return expected;
}

PlayerSession& add_session(SessionTable& sessions, std::unique_ptr<ServerTransport> transport, std::size_t player,
                           bool local) {
    PlayerSession s;
    s.transport = std::move(transport);
    s.since = s.last_heard = sessions.now();
    s.player = player;
    s.local = local;
    auto at = std::lower_bound(sessions.table.begin(), sessions.table.end(), player,
                               [](const PlayerSession& x, std::size_t p) { return x.player < p; });
    return *sessions.table.insert(at, std::move(s));
}

// Forgets the sessions that ended and the player records nobody drives at the
// end of the list; a record in the middle waits for the next connection.
void HostedServer::drop_left_sessions() {
    for (const PlayerSession& s : sessions.table)
        if (!s.live()) (void)sessions.challenges.consume_at(fmt::format("slot:{}", s.player), sessions.now());
    std::erase_if(sessions.table, [](const PlayerSession& s) { return !s.live(); });
    std::size_t used = sessions.table.empty() ? 0 : sessions.table.back().player + 1;
    if (server.players.size() > used) server.players.erase(server.players.begin() + static_cast<std::ptrdiff_t>(used),
                                                           server.players.end());
}

void HostedServer::send(std::size_t slot, std::span<const std::uint8_t> message) {
    if (PlayerSession* s = session_of(slot); s && s->transport) s->transport->send_to_client(message);
}

void HostedServer::send_announcements(const std::vector<Announcement>& queue) {
    for (const auto& a : queue)
        for (const PlayerSession& s : sessions.table)
            if (s.player != a.origin && s.serving() && s.transport) s.transport->send_to_client(a.message);
}

std::vector<std::string> HostedServer::accepted_origins() const {
    varnet::ServerOriginConfig config;
    config.public_host = endpoint.public_host;
    config.listen_port = endpoint.port;
    config.include_local = true;
    config.lan_hosts = lan_hosts();
    if (admin.identity) config.runtime_key = admin.identity->runtime_keys.pubkey;
    auto origins = varnet::server_origins(config);
    if (!endpoint.quic) return origins;
    // A QUIC client signs "https://" and the address it dialled.
    std::erase_if(origins, [](const std::string& o) { return o.starts_with("ws://") || o.starts_with("wss://"); });
    return origins;
}

// ---- telemetry ----------------------------------------------------------------------

void set_telemetry(ServerAdmin& admin, const std::filesystem::path& dir, bool sessions_on, std::uint32_t retention) {
    if (!admin.telemetry_dir) admin.session_log = SessionLog::load(dir);
    admin.telemetry_dir = dir;
    admin.sessions_enabled = sessions_on;
    admin.retention_days = retention;
}

void flush_telemetry(ServerAdmin& admin) {
    if (!admin.telemetry_dir) return;
    if (admin.sessions_enabled) admin.session_log.prune(telemetry_now(), admin.retention_days);
    (void)admin.session_log.save(*admin.telemetry_dir);
}

// ---- tick -------------------------------------------------------------------------------

void HostedServer::take_new_connections() {
    if (!endpoint.new_transports) return;
    while (auto t = endpoint.new_transports->try_recv()) {
        std::size_t waiting = static_cast<std::size_t>(
            std::count_if(sessions.table.begin(), sessions.table.end(),
                          [](const PlayerSession& x) { return x.phase == SessionPhase::Connected; }));
        if (waiting >= sessions.unjoined_hard_limit) {
            if (auto line = sessions.peer_lines.line(
                    "refused", fmt::format("Refusing a connection: {} are already waiting to join", waiting),
                    Clock::now()))
                logger()->warn("{}", *line);
            endpoint.accept_shared->connected.fetch_sub(1);
            continue;  // dropping the transport closes it
        }
        std::size_t slot = free_player_index(sessions);
        // Where it stands until it joins; the join puts it clear of the others.
        auto player = ServerPlayer::make(spawn_spot(slot));
        player.server_driven = true;
        if (slot < server.players.size()) {
            server.players[slot] = std::move(player);
        } else {
            server.players.push_back(std::move(player));
        }
        add_session(sessions, std::move(*t), slot, false).awaits_challenge = true;
        // A connection is worth a line once it joins or fails to (handle_leave).
        logger()->debug("Remote player added (total players: {})", server.players.size());
    }
    issue_waiting_challenges();
}

// Beside the first player while there is one; else at the world spawn.
std::array<float, 3> HostedServer::spawn_spot(std::size_t slot) const {
    std::array<float, 3> spawn = SERVER_SPAWN;
    if (slot != 0 && session_of(0) && !server.players.empty()) {
        spawn = server.players[0].position;
        spawn[0] += 3.0f;
    }
    return spawn;
}

std::array<float, 3> HostedServer::newcomer_spot(std::size_t slot) const {
    std::vector<std::array<float, 3>> others;
    for (const PlayerSession& s : sessions.table)
        if (s.serving() && s.player != slot && s.player < server.players.size())
            others.push_back(server.players[s.player].position);
    return sim::spot_beside_others(server.sim.world, server.sim.registry, spawn_spot(slot), others);
}

// Every connection gets its challenge in the order it came, as soon as the
// table has room. One address holds at most its share of the table: past it,
// or when the table is full and it holds the most, its own oldest unjoined
// entry makes way, so a flood only ever crowds out itself.
void HostedServer::issue_waiting_challenges() {
    std::vector<PlayerSession*> waiting;
    for (PlayerSession& s : sessions.table)
        if (s.awaits_challenge && s.phase == SessionPhase::Connected && s.transport) waiting.push_back(&s);
        else s.awaits_challenge = false;
    if (waiting.empty()) return;
    std::sort(waiting.begin(), waiting.end(), [](auto* a, auto* b) { return a->since < b->since; });
    auto now = sessions.now();
    sessions.challenges.gc_at(now);
    auto key_of = [](const PlayerSession& s) { return fmt::format("slot:{}", s.player); };
    auto holders = [&](const std::string& address) {
        std::vector<PlayerSession*> out;
        for (PlayerSession& s : sessions.table)
            if (s.phase == SessionPhase::Connected && s.transport && !s.local &&
                s.transport->peer_address() == address && sessions.challenges.holds(key_of(s)))
                out.push_back(&s);
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->since < b->since; });
        return out;
    };
    auto evict_oldest = [&](const std::vector<PlayerSession*>& of) {
        (void)sessions.challenges.consume_at(key_of(*of.front()), now);
        if (auto line = sessions.connection_lines.line(
                "challenge withdrawn",
                fmt::format("Challenge of slot {} withdrawn: its address holds too many", of.front()->player), now))
            logger()->info("{}", *line);
    };
    for (PlayerSession* w : waiting) {
        const std::string address = w->transport->peer_address();
        auto mine = holders(address);
        if (!mine.empty() && mine.size() >= sessions.challenges_per_address) {
            evict_oldest(mine);
        } else if (sessions.challenges.size() >= sessions.challenges.capacity()) {
            std::map<std::string, std::size_t> held;
            for (const PlayerSession& s : sessions.table)
                if (s.phase == SessionPhase::Connected && s.transport && sessions.challenges.holds(key_of(s)))
                    ++held[s.transport->peer_address()];
            auto most = std::max_element(held.begin(), held.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
            if (most != held.end() && most->second > mine.size()) evict_oldest(holders(most->first));
            else if (!mine.empty()) evict_oldest(mine);
        }
        auto c = sessions.challenges.issue_at(key_of(*w), now);
        if (!c) {
            logger()->debug("Challenge table full ({} entries); slot {} waits for one", sessions.challenges.size(),
                            w->player);
            return;
        }
        w->awaits_challenge = false;
        ChallengePacket challenge{hex_encode(*c), challenge_origin()};
        send(w->player, serialize_packet(PacketType::Challenge, challenge));
    }
}

// Named in the https form whatever the transport; every form the server is
// reachable under is accepted in a signed join.
std::string HostedServer::challenge_origin() const { return fmt::format("https://127.0.0.1:{}", endpoint.port); }

// Connections that have not joined yet are bounded in all and per address.
// One that has had its grace to send a join gives way, oldest first, while
// its address or the server holds more than its share: held-open connections
// cannot lock players out, and a burst of real players all get their turn.
void HostedServer::bound_unjoined(std::vector<Announcement>& queue) {
    auto now = sessions.now();
    std::map<std::string, std::size_t> per_address;
    std::size_t all = 0;
    std::vector<const PlayerSession*> stale;
    for (const PlayerSession& s : sessions.table) {
        if (s.local || s.phase != SessionPhase::Connected || !s.transport) continue;
        ++all;
        ++per_address[s.transport->peer_address()];
        if (now - s.since >= sessions.join_grace) stale.push_back(&s);
    }
    if (all <= sessions.unjoined_per_address) return;
    std::sort(stale.begin(), stale.end(), [](auto* a, auto* b) { return a->since < b->since; });
    std::vector<std::size_t> victims;
    for (const PlayerSession* s : stale) {
        const std::string address = s->transport->peer_address();
        std::size_t& here = per_address[address];
        if ((!address.empty() && here > sessions.unjoined_per_address) || all > sessions.unjoined_limit) {
            victims.push_back(s->player);
            --here;
            --all;
        }
    }
    for (std::size_t slot : victims) handle_leave(slot, queue, "too many connections waiting to join");
}

void HostedServer::tick() {
    take_new_connections();
    process_inbound_packets();
    if (server.serves_shared_world())
        streaming.served_changes.insert(streaming.served_changes.end(), server.sim.changes.begin(),
                                        server.sim.changes.end());
    server.tick();

    answer_refused_edits();
    note_deeds();
    hand_over_grants();
    send_edited_columns();

    streaming.tick_count += 1;
    server.run_tick = streaming.tick_count;
    std::move(server.sim.changes.begin(), server.sim.changes.end(), std::back_inserter(streaming.pending_changes));
    server.sim.changes.clear();
    broadcast_state();
    if (streaming.tick_count % 40 == 0) broadcast_operator_snapshot();

    if (endpoint.broadcaster) {
        std::size_t present = sessions.table.size();
        endpoint.broadcaster->tick(endpoint.world_name, static_cast<std::uint8_t>(present),
                                   static_cast<std::uint8_t>(endpoint.local_count + endpoint.max_remote),
                                   server.sim.play_mode);
    }
}

// A remote player's own game holds their inventory: what reaches the server's
// copy of it (a pickup, a broken chest's contents, what was owed when they
// left) is handed over in grants, and their client keeps it (what does not
// fit lands at the player's feet). The copy only carries it until then, so it
// never fills up with stacks the player has long used.
//
// A game not heard from lately may not be reading at all: what its body picks
// up meanwhile waits in the copy, for the game's next word, or, if it never
// speaks again, for the leave (give_back_to_leaver says where it goes then).
bool HostedServer::heard_lately(const PlayerSession& s) const {
    return streaming.tick_count - std::min(s.heard_tick, streaming.tick_count) <= sessions.hand_over_within_ticks;
}

void HostedServer::hand_over_grants() {
    server.pending_grants.clear();
    for (std::size_t slot = 0; slot < server.players.size(); ++slot) {
        const PlayerSession* s = session_of(slot);
        if (!server.players[slot].server_driven || !s || !s->serving()) continue;
        if (!heard_lately(*s)) continue;
        hand_over(slot);
    }
}

// Time played and ground covered by each signed-in guest in play, for whom
// the server keeps first.
void HostedServer::note_deeds() {
    for (const PlayerSession& s : sessions.table) {
        if (s.local || !s.serving() || s.player >= server.players.size()) continue;
        ServerPlayer& p = server.players[s.player];
        if (!p.verified_key) continue;
        p.deeds.ticks_played += 1;
        const double away = std::hypot(double{p.position[0]} - SERVER_SPAWN[0], double{p.position[2]} - SERVER_SPAWN[2]);
        if (std::isfinite(away)) p.deeds.farthest = std::max(p.deeds.farthest, static_cast<std::uint32_t>(std::min(away, 1e9)));
    }
}

void HostedServer::hand_over(std::size_t slot) {
    for (ItemStack& stack : take_grantable(server.players[slot].inventory)) {
        const WireItem w = *wire_item(stack.item);
        send(slot, serialize_packet(PacketType::InventoryGrant,
                                    InventoryGrantPacket{w.kind, w.id, static_cast<std::uint8_t>(stack.count)}));
    }
}

// Guests are sent the edited columns near them once they play (their first
// input): a loading game's chunk queue is short. Where the seed does not make
// the ground, the 3 × 3 columns under the spawn go while it loads, so that a
// game slow to draw its first frames never stands on ground of its own making.
void HostedServer::send_edited_columns() {
    const World& world = server.sim.world;
    const auto r = static_cast<std::int32_t>(server.render_distance);
    const bool ground_from_seed = worldgen::ground_from_seed(world);
    for (PlayerSession& s : sessions.table) {
        if (s.local || !s.serving() || !s.transport || s.player >= server.players.size()) continue;
        const bool playing = server.players[s.player].last_input_seq != 0;
        if (!playing && (ground_from_seed || !s.sent_columns.empty())) continue;
        const auto& at = server.players[s.player].position;
        for (ColumnKey c : edited_columns::next_to_send(world, sim::column_of(at[0], at[2]), playing ? r : 1,
                                                        s.sent_columns, playing ? EDITED_COLUMNS_PER_TICK : 9))
            for (const Message& m : edited_columns::chunk_messages(world, c)) s.transport->send_to_client(m);
    }
}

// Each player is told of the players and entities within the view distance
// around it, and told when one leaves it; nobody learns where a player far
// away is. A player whose last update has not left yet gets no second one
// behind it: the next goes once it has, with the world as it is then.
void HostedServer::broadcast_state() {
    std::vector<BlockChange> changes = std::move(streaming.pending_changes);
    streaming.pending_changes.clear();
    TickRecords now;
    replicas(now);
    players_in_play(now);
    std::vector<PlayerSession*> due;
    for (PlayerSession& session : sessions.table) {
        if (!session.serving() || !session.transport) continue;
        const auto counts = session.transport->send_counts();
        const bool behind = counts.taken < session.last_update;
        session.owed_changes.insert(session.owed_changes.end(), changes.begin(), changes.end());
        // Past this the player gets its update anyway and the carrier's own bound decides.
        if (behind && session.owed_changes.size() <= OWED_CHANGES_LIMIT) continue;
        due.push_back(&session);
    }
    // Each update depends on its own session alone: made on the workers,
    // sent from here in session order.
    std::vector<Message> messages(due.size());
    program_worker_pool().parallel_for(due.size(), [&](std::size_t i) { messages[i] = update_for(*due[i], now); });
    for (std::size_t i = 0; i < due.size(); ++i) {
        due[i]->transport->give_to_client(std::move(messages[i]));
        due[i]->last_update = due[i]->transport->send_counts().given;
        // After the update that carried the answers, never before it.
        tell_settled(*due[i]);
    }
}

void HostedServer::broadcast_operator_snapshot() {
    if (!admin.identity || !admin.identity->attestation) return;
    const PublicKey op = admin.identity->attestation->operator_pubkey;
    std::vector<std::size_t> targets;
    std::vector<console_snapshot::SlotView> views;
    for (const PlayerSession& s : sessions.table) {
        if (s.player >= server.players.size()) continue;
        views.push_back({s.key, server.players[s.player].name, s.joined_at.has_value(), !s.live()});
        if (s.serving() && s.key == op) targets.push_back(s.player);
    }
    if (targets.empty()) return;
    std::uint64_t now = telemetry_now();
    auto snapshot = console_snapshot::build_snapshot(
        admin.console_settings, console_snapshot::roster_rows(views),
        admin.session_log.aggregates(now, now - now % 86400),
        {static_cast<std::uint32_t>(admin.allowlist.size()), admin.require_signin,
         static_cast<std::uint32_t>(admin.blocklist.size())},
        {admin.identity->operator_npub().value_or(""), npub_of(admin.identity->runtime_keys.pubkey),
         admin.identity->attestation->valid_until});
    auto message = serialize_packet(PacketType::OperatorSnapshot, OperatorSnapshotPacket{console_snapshot::to_json(snapshot)});
    for (std::size_t slot : targets) send(slot, message);
}

namespace {

EntitySpawn mob_spawn(std::uint32_t id, MobType kind, const Position& pos, float yaw) {
    EntitySpawn s;
    s.id = id;
    s.kind = entity_kind_from_mob_index(static_cast<std::uint32_t>(kind)).value_or(EntityKind::Cow);
    s.x = pos.x;
    s.y = pos.y;
    s.z = pos.z;
    s.yaw = yaw;
    s.health = mob_def(kind).health;
    return s;
}

EntitySpawn item_spawn(std::uint32_t id, const ItemEntity& item, const Position& pos) {
    EntitySpawn s;
    s.id = id;
    s.kind = EntityKind::Item;
    s.x = pos.x;
    s.y = pos.y;
    s.z = pos.z;
    if (auto w = wire_item(item.stack.item)) {
        s.item_kind = w->kind;
        s.item_id = w->id;
    }
    s.item_count = item.stack.count;
    return s;
}

EntitySpawn cart_spawn(std::uint32_t id, const CartData& cart, const Position& pos) {
    EntitySpawn s;
    s.id = id;
    s.kind = EntityKind::Cart;
    s.x = pos.x;
    s.y = pos.y;
    s.z = pos.z;
    s.yaw = cart.facing;
    return s;
}

// A mob's heading and motion state for animation.
std::pair<float, std::uint8_t> mob_motion(const MobAi& ai, const Velocity& v) {
    std::size_t state = ai.state.index();
    if (state == 2) {
        float yaw = std::abs(v.x) + std::abs(v.z) > 0.0001f ? std::atan2(-v.x, -v.z) : ai.yaw;
        return {yaw, 2};
    }
    return {ai.yaw, static_cast<std::uint8_t>(state == 1 || state == 3 || state == 5 ? 1 : 0)};
}

}  // namespace

namespace {

// Writes a record's bytes at the end of `bytes` and says where they lie.
template <class T>
std::pair<std::uint32_t, std::uint32_t> append_record(std::vector<std::uint8_t>& bytes, const T& record) {
    Writer w;
    w.bytes = std::move(bytes);
    const std::size_t at = w.bytes.size();
    w.put(record);
    bytes = std::move(w.bytes);
    return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(bytes.size() - at)};
}

// A sequence's length, written once the sequence is: its place was held by a zero.
void patch_len(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t n) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(n >> (8 * i));
}

}  // namespace

void HostedServer::replicas(TickRecords& now) {
    auto& store = server.sim.entities;
    auto give_ids = [&](std::vector<Entity> without) {
        for (Entity e : without) {
            store.insert(e, ProtocolId{streaming.next_protocol_id});
            if (streaming.next_protocol_id != UINT32_MAX) ++streaming.next_protocol_id;
        }
    };
    std::vector<Replica>& out = now.entities;
    auto add = [&](const Position& pos, EntitySpawn spawn, const EntityUpdate& update) {
        auto [at, size] = append_record(now.entity_bytes, update);
        out.push_back(Replica{sim::column_of(pos.x, pos.z), spawn, at, size});
    };
    give_ids(store.collect<MobKind, Position, Without<ProtocolId>>());
    give_ids(store.collect<CartData, Position, Without<ProtocolId>>());
    give_ids(store.collect<ItemEntity, Position, Without<ProtocolId>>());
    const std::size_t guess = store.size();
    out.reserve(guess);
    now.entity_bytes.reserve(guess * 24);
    store.each<const ProtocolId, const MobKind, const Position, const Velocity, const MobAi>(
        [&](Entity, const ProtocolId& id, const MobKind& kind, const Position& pos, const Velocity& v,
            const MobAi& ai) {
            auto [yaw, state] = mob_motion(ai, v);
            add(pos, mob_spawn(id.id, kind.kind, pos, yaw), EntityUpdate{id.id, pos.x, pos.y, pos.z, yaw, state});
        });
    store.each<const ProtocolId, const CartData, const Position>(
        [&](Entity, const ProtocolId& id, const CartData& cart, const Position& pos) {
            add(pos, cart_spawn(id.id, cart, pos), EntityUpdate{id.id, pos.x, pos.y, pos.z, cart.facing, 0});
        });
    store.each<const ProtocolId, const ItemEntity, const Position>(
        [&](Entity, const ProtocolId& id, const ItemEntity& item, const Position& pos) {
            add(pos, item_spawn(id.id, item, pos), EntityUpdate{id.id, pos.x, pos.y, pos.z, 0, 0});
        });
    // Ids of a full counter repeat; the first holder of an id wins.
    std::stable_sort(out.begin(), out.end(), [](const Replica& a, const Replica& b) { return a.spawn.id < b.spawn.id; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Replica& a, const Replica& b) { return a.spawn.id == b.spawn.id; }),
              out.end());
}

void HostedServer::players_in_play(TickRecords& now) const {
    for (const PlayerSession& s : sessions.table) {
        if (!s.live() || s.player >= server.players.size()) continue;
        const ServerPlayer& p = server.players[s.player];
        auto [at, size] = append_record(now.player_bytes, collect_player_state(p, static_cast<std::uint32_t>(s.player)));
        now.players.push_back({sim::column_of(p.position[0], p.position[2]), static_cast<std::uint32_t>(s.player), at, size});
    }
    std::ranges::sort(now.players, {}, &SeenPlayer::index);
}

Message HostedServer::update_for(PlayerSession& session, const TickRecords& now) const {
    const auto& own = server.players[session.player].position;
    const ColumnKey centre = sim::column_of(own[0], own[2]);
    const auto r = static_cast<std::int64_t>(server.render_distance);
    auto in_view = [&](ColumnKey c) {
        return std::abs(std::int64_t{c.x} - centre.x) <= r && std::abs(std::int64_t{c.z} - centre.z) <= r;
    };
    auto copy = [](Writer& w, const std::vector<std::uint8_t>& from, std::uint32_t at, std::uint32_t size) {
        w.raw(std::span(from).subspan(at, size));
    };
    const StateUpdatePacket tail;  // the fields after the lists, as every update has them
    Writer w;
    w.bytes.reserve(64 + now.player_bytes.size() + now.entity_bytes.size() + session.owed_changes.size() * 24);
    w.u8(static_cast<std::uint8_t>(PacketType::StateUpdate));
    w.put(streaming.tick_count);
    // The whole list of players in view, every tick: a reader keeps no players
    // of its own between updates.
    std::size_t count_at = w.bytes.size();
    std::uint64_t count = 0;
    w.len(0);
    for (const SeenPlayer& p : now.players)
        if (p.index == session.player || in_view(p.column)) {
            copy(w, now.player_bytes, p.at, p.size);
            ++count;
        }
    patch_len(w.bytes, count_at, count);
    w.put(session.owed_changes);
    session.owed_changes.clear();
    w.put(static_cast<std::int32_t>(shown_time_of_day(server.sim)));
    w.put(tail.reserved);

    // Both lists are in id order: one pass finds who came, who stays and who went.
    // Every entity in view is sent every tick, changed or not: a reader keeps
    // its entities until told they went, and mends any it got wrong at once.
    std::vector<std::uint32_t> seen;
    seen.reserve(session.announced.size() + 8);
    count_at = w.bytes.size();
    count = 0;
    w.len(0);
    auto told = session.announced.begin();
    for (const Replica& e : now.entities) {
        if (!in_view(e.column)) continue;
        const std::uint32_t id = e.spawn.id;
        while (told != session.announced.end() && *told < id) ++told;
        if (told != session.announced.end() && *told == id) {
            ++told;
        } else {
            w.put(e.spawn);
            ++count;
        }
        seen.push_back(id);
    }
    patch_len(w.bytes, count_at, count);
    w.len(seen.size());
    for (const Replica& e : now.entities)
        if (in_view(e.column)) copy(w, now.entity_bytes, e.at, e.size);
    // Gone: told of before and not in view now.
    count_at = w.bytes.size();
    count = 0;
    w.len(0);
    auto stays = seen.begin();
    for (std::uint32_t id : session.announced) {
        while (stays != seen.end() && *stays < id) ++stays;
        if (stays != seen.end() && *stays == id) continue;
        w.put(id);
        ++count;
    }
    patch_len(w.bytes, count_at, count);
    w.put(tail.reserve_level);
    w.put(tail.reserve_capacity);
    w.put(tail.reserve_remaining);
    session.announced = std::move(seen);
    return std::move(w.bytes);
}

// ---- inbound ------------------------------------------------------------------------------

void HostedServer::process_inbound_packets() {
    std::vector<Announcement> queue;
    // Sessions are only added by the tick and only dropped below, so the
    // table holds still while it is read.
    for (PlayerSession& session : sessions.table) {
        if (!session.live() || !session.transport) continue;
        std::size_t slot = session.player;
        std::size_t handled = 0;
        // A leave does not cut the rest of this tick's messages short: an input
        // sent just before leaving still counts. The transport goes after.
        sessions.reading_player = slot;
        while (true) {
            auto message = session.transport->try_recv_from_client();
            if (!message) break;
            session.last_heard = sessions.now();
            session.heard_tick = streaming.tick_count;
            if (handled == PACKETS_PER_SLOT_PER_TICK) {
                // The excess is dropped, but never a leave: a player who went
                // must not stay listed; nor the edits of its inputs, which are
                // answered as refused.
                bool left = false;
                std::size_t refused = 0;
                for (auto m = std::move(message); m; m = session.transport->try_recv_from_client()) {
                    left = left || is_leave(*m);
                    if (refused <= WAITING_ANSWERS_LIMIT) refused += refuse_dropped_input(slot, *m);
                }
                warn_peer(slot, "packets", fmt::format("Player {} exceeded packet budget — dropped excess", slot));
                if (refused > WAITING_ANSWERS_LIMIT) let_go_unanswerable(slot, queue);
                else if (left) handle_leave(slot, queue);
                break;
            }
            ++handled;
            handle_message(slot, *message, queue);
        }
        sessions.reading_player.reset();
        if (!session.live()) session.transport.reset();
    }
    bound_unjoined(queue);
    expire_idle_slots(queue);
    send_announcements(queue);
    drop_left_sessions();
}

void HostedServer::expire_idle_slots(std::vector<Announcement>& queue) {
    auto now = sessions.now();
    for (const PlayerSession& s : sessions.table) {
        if (s.local || !s.live()) continue;
        bool unjoined_too_long = s.phase == SessionPhase::Connected && now - s.since >= sessions.join_timeout;
        bool silent_too_long = s.phase == SessionPhase::Joined && now - s.last_heard >= sessions.silence_timeout;
        if (silent_too_long) {
            churn_line(fmt::format("Player {} timed out (silent)", s.player));
            handle_leave(s.player, queue);
        } else if (unjoined_too_long) {
            handle_leave(s.player, queue,
                         fmt::format("no join within {} s",
                                     std::chrono::duration_cast<std::chrono::seconds>(sessions.join_timeout).count()));
        }
    }
    for (const std::string& summary : sessions.connection_lines.due(now)) logger()->info("{}", summary);
    for (const std::string& summary : sessions.peer_lines.due(now)) logger()->warn("{}", summary);
    for (const std::string& summary : sessions.player_lines.due(now)) logger()->info("{}", summary);
}

void HostedServer::handle_message(std::size_t slot, const Message& message, std::vector<Announcement>& queue) {
    switch (classify_incoming(message, Side::Server)) {
        case Intake::Ignore:
            return;
        case Intake::AnswerPing:
            send(slot, single_byte_message(PacketType::Pong));
            return;
        case Intake::Decode:
            break;
    }
    auto body = std::span(message).subspan(1);
    switch (static_cast<PacketType>(message[0])) {
        case PacketType::Input:
            // A player who left this tick still gets its last input.
            if (const PlayerSession* s = session_of(slot); !s || !s->joined_at) return;
            if (auto input = decode_body<InputPacket>(body, SERVER_MESSAGE_BODY_LIMIT)) handle_input(slot, *input);
            return;
        case PacketType::JoinRequest:
            if (const PlayerSession* s = session_of(slot); !s || s->phase != SessionPhase::Connected) return;
            if (auto request = decode_body<JoinRequestPacket>(body, SERVER_MESSAGE_BODY_LIMIT))
                handle_join_request(slot, *request, queue);
            return;
        case PacketType::Leave:
            handle_leave(slot, queue);
            return;
        default:
            return;
    }
}

void HostedServer::reject(std::size_t slot, const std::string& reason, bool log_it) {
    if (log_it) warn_peer(slot, "reject", fmt::format("Rejecting JoinRequest on slot {}: {}", slot, reason));
    send(slot, serialize_packet(PacketType::JoinReject, JoinRejectPacket{reason}));
}

void HostedServer::handle_join_request(std::size_t slot, const JoinRequestPacket& request,
                                       std::vector<Announcement>& queue) {
    if (request.name.size() > MAX_NAME_BYTES || has_control_character(request.name)) {
        warn_peer(slot, "reject",
                  fmt::format("Rejecting JoinRequest on slot {}: invalid name ({} bytes)", slot, request.name.size()));
        return reject(slot, "Invalid player name (max 32 chars, no control chars)", false);
    }
    if (request.protocol_version != PROTOCOL_VERSION) {
        warn_peer(slot, "reject",
                  fmt::format("Rejecting '{}': protocol v{} (server v{})", request.name, request.protocol_version,
                              PROTOCOL_VERSION));
        return reject(slot,
                      fmt::format("Protocol mismatch: client v{}, server v{}", request.protocol_version,
                                  PROTOCOL_VERSION),
                      false);
    }

    // Connections are taken beyond the player limit so that ones that never
    // join cannot lock players out; the limit holds here, at the join. A
    // signed-in player already playing takes their own place over.
    const PlayerSession* joining = session_of(slot);
    const bool full = joining && !joining->local && endpoint.accept_shared->joined.load() >= endpoint.max_remote;
    if (full && !request.auth_event) return reject(slot, "Server full", true);

    std::string name;
    std::optional<PublicKey> key;
    if (!request.auth_event) {
        if (admin.allowlist_unusable || access_policy::decide_access(std::nullopt, admin.blocklist, admin.allowlist,
                                                                     admin.require_signin) != access_policy::ALLOWED)
            return reject(slot, access_policy::reject_reason(access_policy::SIGNIN_REQUIRED), true);
        name = request.name.empty() ? "Player" : request.name;
    } else {
        auto verified = verify_join_varnet_auth(slot, request);
        if (!verified) return reject(slot, verified.error(), true);
        key = verified->key;
        if (admin.allowlist_unusable)
            return reject(slot, access_policy::reject_reason(access_policy::NOT_ALLOWLISTED), true);
        if (auto code = access_policy::decide_access(key, admin.blocklist, admin.allowlist, admin.require_signin);
            code != access_policy::ALLOWED)
            return reject(slot, access_policy::reject_reason(code), true);
        if (full && std::ranges::none_of(sessions.table, [&](const PlayerSession& other) {
                return other.player != slot && other.serving() && other.key == key;
            }))
            return reject(slot, "Server full", true);
        take_over_key(*key, slot, queue);
        name = verified->name;
        bool taken = false;
        for (const PlayerSession& other : sessions.table)
            if (other.player != slot && other.live() && other.player < server.players.size() &&
                !server.players[other.player].name.empty() && server.players[other.player].name == name)
                taken = true;
        if (taken) {
            std::string npub = npub_of(*key);
            name += "-" + (npub.starts_with("npub1") ? npub.substr(5, 4) : npub);
        }
    }

    auto& player = server.players[slot];
    player.verified_key = key;
    player.name = name;
    // A signed-in player's shops and plots stay theirs across visits; a guest's
    // belong to the slot they played in.
    player.owner = key ? TradeOwner::npub(npub_of(*key)) : TradeOwner::local(slot);
    player.skin_key = request.skin_key;
    // A slot let go by a takeover waits in the list for the next connection: the count is of players, not slots.
    const auto others_on = std::ranges::count_if(
        sessions.table, [&](const PlayerSession& other) { return other.player != slot && other.serving(); });
    player_line(key, "join", fmt::format("Join accepted on slot {}: {} (verified: {}, players on: {})", slot, name,
                                         key.has_value(), others_on + 1));
    // A signed-in player comes back where they left, as their record holds
    // it (JoinAccept tells their game): their game reads that place to tell which save the world is at.
    // A newcomer's spot is decided here, one join after another, from where
    // the others stand now: two who connected together never share it.
    if (key && server.welcome_back(slot))
        player_line(key, "back", fmt::format("{} is back at ({:.1f}, {:.1f}, {:.1f})", name, player.position[0],
                                             player.position[1], player.position[2]));
    else
        player.position = player.spawn_point = newcomer_spot(slot);

    JoinAcceptPacket accept;
    accept.player_index = static_cast<std::uint32_t>(slot);
    accept.seed = server.seed;
    accept.spawn_x = player.position[0];
    accept.spawn_y = player.position[1];
    accept.spawn_z = player.position[2];
    accept.time_of_day = static_cast<std::int32_t>(shown_time_of_day(server.sim));
    accept.creative = server.sim.play_mode == PlayMode::Creative;
    accept.play_mode = server.sim.play_mode;
    accept.difficulty = endpoint.difficulty;
    accept.exhibits = server.sim.exhibits;
    if (admin.identity) {
        // Only a full 32-byte nonce gets a proof; a short one would make the proof replayable.
        if (auto nonce = server_identity::proof::decode_nonce(request.nonce); nonce && nonce->size() == 32) {
            auto label = server_identity::SERVER_IDENTITY_CONTEXT;
            // Over QUIC the proof covers this connection's certificate as well.
            if (auto certificate = session_of(slot)->transport->own_certificate())
                *nonce = certificate_bound_nonce(*nonce, *certificate);
            accept.proof = server_identity::proof::identity_proof(
                *admin.identity, *nonce, std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
        }
    }
    send(slot, serialize_packet(PacketType::JoinAccept, accept));
    send(slot, serialize_packet(PacketType::ServerRun, ServerRunPacket{server.run, server.saved_by, server.saved_at}));
    PlayerSession& session = *session_of(slot);
    session.phase = SessionPhase::Joined;
    session.awaits_challenge = false;
    // A joined player needs none: room for the next.
    (void)sessions.challenges.consume_at(fmt::format("slot:{}", slot), sessions.now());
    session.joined_at = session.last_heard = sessions.now();
    session.heard_tick = streaming.tick_count;
    session.key = key;
    if (!session.local) endpoint.accept_shared->joined.fetch_add(1);
    player.joined = true;

    if (!session.local) capture_connect(admin.session_log, admin.sessions_enabled, npub_of(key), telemetry_now());
    if (auto pack = configured_pack_suggestion()) send(slot, serialize_packet(PacketType::ResourcePackSuggest, *pack));
    PlayerEventPacket event{static_cast<std::uint32_t>(slot), PlayerEventPacket::Kind::Joined, name,
                            key ? npub_of(*key) : std::string()};
    queue.push_back({slot, serialize_packet(PacketType::PlayerEvent, event)});
}

void HostedServer::take_over_key(const PublicKey& key, std::size_t slot, std::vector<Announcement>& queue) {
    std::vector<std::size_t> earlier;
    for (const PlayerSession& other : sessions.table)
        if (other.player != slot && other.serving() && other.key == key) earlier.push_back(other.player);
    for (std::size_t other : earlier) {
        churn_line(fmt::format("The player of slot {} joined again on slot {}; slot {} is let go", other, slot, other));
        // The leave keeps its record as it stands, for the join to pick up.
        handle_leave(other, queue, "it went away", TAKEN_OVER_TEXT);
    }
}

Result<HostedServer::JoinIdentity> HostedServer::verify_join_varnet_auth(std::size_t slot,
                                                                        const JoinRequestPacket& request) {
    using varnet::VerifyOutcome;
    if (request.auth_event->sig.size() != 64) return fail("auth_event signature length invalid");
    auto challenge = sessions.challenges.consume_at(fmt::format("slot:{}", slot), sessions.now());
    if (!challenge) return fail("no live challenge for this connection");
    auto event = varnet::VarnetAuthEvent::try_from(*request.auth_event);
    if (!event) return fail("auth_event signature length invalid");
    auto now = static_cast<std::uint32_t>(telemetry_now());
    auto origins = accepted_origins();
    switch (varnet::verify::verify_auth_event(*event, hex_encode(*challenge), origins, now)) {
        case VerifyOutcome::Valid: break;
        case VerifyOutcome::BadSignature: return fail("auth event signature invalid");
        case VerifyOutcome::IdMismatch: return fail("auth event id mismatch");
        case VerifyOutcome::WrongKindOrContent: return fail("auth event kind/content invalid");
        case VerifyOutcome::ChallengeMismatch: return fail("auth event challenge mismatch");
        case VerifyOutcome::OriginMismatch: return fail("auth event origin mismatch");
        case VerifyOutcome::ClockSkew: return fail("auth event created_at outside ±300s skew");
        case VerifyOutcome::NaturalPersonKey: return fail("natural-person key not accepted on this server");
        default: return fail("auth event verify produced an unexpected variant");
    }
    std::optional<std::string> display;
    if (request.credential) {
        auto credential = varnet::VarnetCredential::try_from(*request.credential);
        if (!credential) return fail("handle_credential signature length invalid");
        switch (varnet::verify::verify_credential(*credential, event->pubkey, now)) {
            case VerifyOutcome::Valid: break;
            case VerifyOutcome::BadSignature: return fail("handle_credential signature invalid");
            case VerifyOutcome::IdMismatch: return fail("handle_credential id mismatch");
            case VerifyOutcome::WrongKindOrContent: return fail("handle_credential wrong kind");
            case VerifyOutcome::Expired: return fail("handle_credential expired");
            case VerifyOutcome::PubkeyMismatch: return fail("handle_credential pubkey != auth_event pubkey");
            default: return fail("handle_credential verify produced an unexpected variant");
        }
        // A signed name obeys the same rule as a guest's; otherwise it falls back below.
        if (const std::string* n = varnet::verify::extract_display_name(credential->tags);
            n && n->size() <= MAX_NAME_BYTES && !n->empty() && !has_control_character(*n))
            display = *n;
    }
    if (!display) display = "Player " + hex_encode(std::span(event->pubkey).first(3));
    return JoinIdentity{*display, event->pubkey};
}

void HostedServer::handle_leave(std::size_t slot, std::vector<Announcement>& queue, std::string_view unjoined_why,
                                std::string_view told_why) {
    PlayerSession* s = session_of(slot);
    if (!s || !s->live()) return;
    bool was_joined = s->phase == SessionPhase::Joined;
    // Let go while another connection is read (taken over, kicked): what its
    // game sent before it was told still counts, as a leave's own input does.
    if (was_joined && !s->local && sessions.reading_player != slot) take_last_inputs(slot);
    if (was_joined || s->local || !s->transport) {
        player_line(s->key, "leave", fmt::format("Player {} disconnected", slot));
    } else {
        // One line for a connection that never joined, held for the summary
        // when one for the same reason went out lately, from any address.
        std::string address = s->transport->peer_address();
        auto line = sessions.connection_lines.line(
            fmt::format("closed without joining: {}", unjoined_why),
            fmt::format("Connection from {} closed without joining: {}", address.empty() ? "an unknown address" : address,
                        unjoined_why),
            Clock::now());
        if (line) logger()->info("{}", *line);
    }
    s->phase = SessionPhase::Left;
    (void)sessions.challenges.consume_at(fmt::format("slot:{}", slot), sessions.now());
    // An input sent just before leaving still counts: its steps are walked
    // and its edits land from where they put the guest, who is kept there.
    server.settle_waiting_steps(slot);
    if (was_joined && s->transport) give_back_to_leaver(slot);
    // After what it gets back: a game told it is let go reads no further.
    if (!told_why.empty()) {
        send(slot, serialize_packet(PacketType::JoinReject, JoinRejectPacket{std::string(told_why)}));
        if (s->transport) s->transport->say_goodbye(told_why);
    }
    std::erase_if(server.refused_edits, [&](const RefusedEdit& r) { return r.slot == slot; });
    server.let_go(slot);
    if (was_joined && s->key) signed_in_left = true;
    // The connection and its queue go now, or after the rest of its messages
    // when it is being read; the session itself at the end of the pass.
    if (sessions.reading_player != slot) s->transport.reset();
    if (!s->local) {
        endpoint.accept_shared->connected.fetch_sub(1);
        if (was_joined) endpoint.accept_shared->joined.fetch_sub(1);
        capture_disconnect(admin.session_log, npub_of(s->key), telemetry_now());
    }
    queue.push_back({slot, serialize_packet(PacketType::PlayerEvent,
                                            PlayerEventPacket{static_cast<std::uint32_t>(slot),
                                                              PlayerEventPacket::Kind::Left, "", ""})});
}

void HostedServer::let_everyone_go() {
    std::vector<std::size_t> on;
    for (const PlayerSession& s : sessions.table)
        if (!s.local && s.live()) on.push_back(s.player);
    std::vector<Announcement> queue;
    // Told why before the close, as a kicked player is: not a lost connection.
    for (std::size_t slot : on) handle_leave(slot, queue, "the server stopped", STOPPED_TEXT);
    send_announcements(queue);
    drop_left_sessions();
}

void HostedServer::process_pending_kicks(const std::filesystem::path& dir) {
    auto keys = hosted_server::take_kick_queue(dir);
    if (keys.empty()) return;
    std::vector<Announcement> queue;
    for (const auto& key : keys) {
        // Every live session of that key: a player may have joined twice.
        std::vector<std::size_t> kicked;
        for (const PlayerSession& s : sessions.table)
            if (s.live() && s.key == key) kicked.push_back(s.player);
        for (std::size_t slot : kicked) {
            // Told why before the close, as a player taken over is.
            handle_leave(slot, queue, "it went away", KICKED_TEXT);
            logger()->info("kick: disconnected slot {}", slot);
        }
    }
    send_announcements(queue);
    drop_left_sessions();
}

// ---- player input -------------------------------------------------------------------------

void HostedServer::handle_input(std::size_t slot, const InputPacket& in) {
    if (slot >= server.players.size()) return;
    // Every edit the guest's game made is answered: those not made here go
    // back to it, as many as the message held.
    std::vector<GuestEdit> edits;
    edits.reserve(in.block_edits.size());
    for (const BlockChange& c : in.block_edits) edits.push_back({c, WireItem{in.held_kind, in.held_id}, in.sequence});
    auto& p = server.players[slot];
    // Answered after the edits of the steps still waiting, which came first.
    auto refuse = [&](std::vector<GuestEdit> refused) {
        if (p.server_driven) refused = p.refuse_in_turn(std::move(refused));
        for (GuestEdit& e : refused) server.refused_edits.push_back({slot, std::move(e)});
    };
    PlayerSession* s = session_of(slot);
    if (!s) return;
    const InputWindow::Seen seen = s->inputs.take(in.sequence);
    // An input read before was answered the first time: its edits are not
    // new. One older than the window cannot be told from such an input, and
    // answering an edit that was made would give its item twice; our games
    // send edits on the ordered stream, so none of theirs comes that late.
    if (seen == InputWindow::Seen::TooOld && !in.block_edits.empty())
        warn_peer(slot, "stale input", fmt::format("Player {} sent edits older than the inputs remembered", slot));
    if (seen == InputWindow::Seen::Again || seen == InputWindow::Seen::TooOld) return;
    p.last_input_seq = s->inputs.highest;
    if (!in.block_edits.empty()) s->edits_read = std::max(s->edits_read, in.sequence);
    if (!finite_input(in)) return refuse(std::move(edits));
    // An input overtaken by a later one still has its step walked and its
    // edits made or answered, but where it looked, stood and what it held
    // are older than what the server has.
    const bool overtaken = seen == InputWindow::Seen::Overtaken;

    if (!overtaken) {
        p.yaw = in.yaw;
        p.pitch = in.pitch;
        p.held_kind = in.held_kind;
        p.held_id = in.held_id;
        if (in.hotbar && *in.hotbar < 9) p.hotbar_slot = *in.hotbar;
        p.sneaking = in.sneak;
        p.swinging = in.primary || in.secondary;
        p.move_speed = std::sqrt(in.move_forward * in.move_forward + in.move_right * in.move_right);
    }

    // Spectators change nothing, and Adventure play neither breaks nor places.
    const bool edits_allowed =
        server.sim.play_mode != PlayMode::Spectator && server.sim.play_mode != PlayMode::Adventure;
    if (!edits_allowed) refuse(std::exchange(edits, {}));

    if (p.server_driven) {
        PlayerIntent intent;
        if (in.hotbar && *in.hotbar < 9 && !overtaken) intent.hotbar_slot = *in.hotbar;
        intent.movement = {std::clamp(in.move_forward, -1.0f, 1.0f), std::clamp(in.move_right, -1.0f, 1.0f)};
        intent.sprint = in.sprint;
        intent.sneak = in.sneak;
        intent.jump = in.jump;
        intent.toggle_flight = in.toggle_flight;
        intent.primary_held = in.primary;
        intent.secondary_held = in.secondary;
        intent.toggle_crafting = in.action_e;
        intent.drop_item = in.action_q;
        intent.cursor_captured = true;
        // Its edits wait with the step: they are checked from where it puts the guest.
        refuse(p.queue_step(GuestStep{intent, std::move(edits)}));
        if (!overtaken) take_reported_life(p, in.health);
        return;
    }
    if (!overtaken) {
        p.position = {in.x, in.y, in.z};
        p.health = std::clamp(in.health, 0.0f, 20.0f);
    }

    // Only the host's own game is trusted to say it holds a reach claw.
    float reach = in.held_kind == WIRE_ITEM_MATERIAL && in.held_id == REACH_CLAW_ID ? REMOTE_REACH_CLAW_SQ
                                                                                    : REMOTE_REACH_SQ;
    EditContext context{server.sim, server.player_list(), streaming.pending_changes, {}};
    std::size_t applied = 0;
    bool over_budget = false;
    for (GuestEdit& edit : edits) {
        if (!over_budget && applied == BLOCK_EDITS_PER_INPUT) {
            warn_peer(slot, "edits", fmt::format("Player {} exceeded block change budget", slot));
            over_budget = true;
        }
        // The same rules as a local player's edit: access first, then the block's own.
        if (!over_budget && edits::apply_remote_edit(context, slot, edit.change, reach, placed_from_hand(edit))) ++applied;
        else server.refused_edits.push_back({slot, std::move(edit)});
    }
    std::uint32_t& made = p.deeds.edits_made;
    made += std::min(static_cast<std::uint32_t>(applied), UINT32_MAX - made);
}

std::size_t HostedServer::refuse_dropped_input(std::size_t slot, const Message& message) {
    if (message.empty() || message[0] != static_cast<std::uint8_t>(PacketType::Input)) return 0;
    PlayerSession* s = session_of(slot);
    if (!s || !s->serving()) return 0;
    auto in = decode_body<InputPacket>(std::span(message).subspan(1), SERVER_MESSAGE_BODY_LIMIT);
    if (!in || slot >= server.players.size()) return 0;
    const InputWindow::Seen seen = s->inputs.take(in->sequence);
    if (seen == InputWindow::Seen::Again || seen == InputWindow::Seen::TooOld) return 0;
    ServerPlayer& p = server.players[slot];
    p.last_input_seq = s->inputs.highest;
    if (!in->block_edits.empty()) s->edits_read = std::max(s->edits_read, in->sequence);
    std::vector<GuestEdit> refused;
    for (const BlockChange& c : in->block_edits) refused.push_back({c, WireItem{in->held_kind, in->held_id}, in->sequence});
    if (p.server_driven) refused = p.refuse_in_turn(std::move(refused));
    for (GuestEdit& e : refused) server.refused_edits.push_back({slot, std::move(e)});
    return in->block_edits.size();
}

// No game of ours sends edits faster than they can be answered: a guest that
// does is told so and let go, and answers owed without end are none.
void HostedServer::let_go_unanswerable(std::size_t slot, std::vector<Announcement>& queue) {
    warn_peer(slot, "unanswerable", fmt::format("Player {} sent more edits than can be answered; let go", slot));
    handle_leave(slot, queue, "it went away", UNANSWERABLE_EDITS_TEXT);
}

// Read as a tick reads a connection: inputs up to the packet budget are
// taken, the edits of those past it refused, so that each is answered.
void HostedServer::take_last_inputs(std::size_t slot) {
    PlayerSession* s = session_of(slot);
    if (!s || !s->transport) return;
    std::size_t handled = 0, refused = 0;
    // A peer still sending cannot keep the read going.
    for (std::size_t read = 0; read < LAST_MESSAGES_READ; ++read) {
        auto m = s->transport->try_recv_from_client();
        if (!m || is_leave(*m)) return;
        if (handled < PACKETS_PER_SLOT_PER_TICK) {
            ++handled;
            if (m->empty() || (*m)[0] != static_cast<std::uint8_t>(PacketType::Input)) continue;
            if (auto in = decode_body<InputPacket>(std::span(*m).subspan(1), SERVER_MESSAGE_BODY_LIMIT))
                handle_input(slot, *in);
        } else if (refused <= WAITING_ANSWERS_LIMIT) {
            refused += refuse_dropped_input(slot, *m);
        }
    }
}

// What one refused edit is answered with: the refusal, and the cell as the
// server keeps it. A cell that cannot be known is told open. Nothing is
// given back here: what the edit took or gave, the game that predicted it
// knows, and undoes.
void HostedServer::answer_edit(const RefusedEdit& r, bool known, std::vector<BlockChange>& words) const {
    const BlockChange& c = r.edit.change;
    answer_refused(words, c, kept_cell(server.sim.world, c, within_world(c) && known));
}

std::uint64_t HostedServer::settled_through(const PlayerSession& s) const {
    // Not past the last input read with edits: one of a higher number may
    // still be on its way while an input without edits came ahead of it.
    std::uint64_t through = s.edits_read;
    auto before = [&](const GuestEdit& e) {
        if (e.sequence != 0) through = std::min(through, e.sequence - 1);
    };
    if (s.player < server.players.size())
        for (const GuestStep& step : server.players[s.player].steps) {
            for (const GuestEdit& e : step.edits) before(e);
            for (const GuestEdit& e : step.refused) before(e);
        }
    for (const RefusedEdit& r : server.refused_edits)
        if (r.slot == s.player) before(r.edit);
    // An input overtaken by one told settled already is settled when read.
    return std::max(through, s.settled_told.value_or(0));
}

void HostedServer::tell_settled(PlayerSession& s) {
    if (s.local || !s.transport) return;
    const std::uint64_t through = settled_through(s);
    if (through == s.settled_told) return;
    s.settled_told = through;
    s.transport->send_to_client(serialize_packet(PacketType::EditsSettled, EditsSettledPacket{through}));
}

// A cell in a column nobody is near: its answer does not bring the column
// into play, which would generate ground on the tick for an edit no game
// of ours makes.
bool HostedServer::near_a_player(const BlockChange& c) const {
    const ColumnKey at{c.x >> 4, c.z >> 4};
    const auto r = static_cast<std::int64_t>(server.render_distance) + 1;
    for (const PlayerSession& s : sessions.table) {
        if (!s.live() || s.player >= server.players.size()) continue;
        const auto& p = server.players[s.player].position;
        const ColumnKey own = sim::column_of(p[0], p[2]);
        if (std::abs(std::int64_t{at.x} - own.x) <= r && std::abs(std::int64_t{at.z} - own.z) <= r) return true;
    }
    return false;
}

// A guest that says goodbye reads on until its connection closes: each of
// its last edits the server did not make is answered, a cell word and what
// its placement took, before it is let go. A cell that cannot be brought
// into play now counts as open, so the item returns.
std::vector<ItemStack> take_grantable(Inventory& copy) {
    std::vector<ItemStack> taken;
    for (Slot& held : copy.slots) {
        const auto w = held ? wire_item(held->item) : std::nullopt;
        // Tools, plans and armour are not granted: they stay with the server's copy.
        if (!w || w->kind == WIRE_ITEM_TOOL || held->count == 0) continue;
        taken.push_back(*held);
        held.reset();
    }
    return taken;
}

void HostedServer::give_back_to_leaver(std::size_t slot) {
    World& world = server.sim.world;
    std::vector<BlockChange> words;
    std::size_t loads = 0;
    for (const RefusedEdit& r : server.refused_edits) {
        if (r.slot != slot) continue;
        const BlockChange& c = r.edit.change;
        const bool in_world = within_world(c);
        if (in_world && !world.is_loaded_at(c.x, c.z) && loads < ANSWER_LOADS_PER_TICK && near_a_player(c)) {
            sim::load_column(server.sim, {c.x >> 4, c.z >> 4});
            ++loads;
        }
        answer_edit(r, in_world && world.is_loaded_at(c.x, c.z), words);
    }
    std::erase_if(server.refused_edits, [&](const RefusedEdit& r) { return r.slot == slot; });
    PlayerSession* s = session_of(slot);
    // The edits made of its last inputs go out with the tick's update, which
    // it no longer gets: their words go with the answers, so every edit it
    // sent is answered before it goes.
    const bool made = !streaming.pending_changes.empty() || !server.sim.changes.empty();
    if (s && (!words.empty() || made || !s->owed_changes.empty()) && s->transport) {
        // What it was owed comes first, then the answers and what was made,
        // in one last update, as a tick's update orders them.
        StateUpdatePacket last;
        last.tick = streaming.tick_count;
        last.block_changes = std::exchange(s->owed_changes, {});
        std::ranges::move(words, std::back_inserter(last.block_changes));
        last.block_changes.insert(last.block_changes.end(), streaming.pending_changes.begin(),
                                  streaming.pending_changes.end());
        last.block_changes.insert(last.block_changes.end(), server.sim.changes.begin(), server.sim.changes.end());
        last.time_of_day = static_cast<std::int32_t>(shown_time_of_day(server.sim));
        send(slot, serialize_packet(PacketType::StateUpdate, last));
    }
    // Every input read is settled now: what was sent and not read, the game undoes.
    if (s) tell_settled(*s);
    // What waited in the copy while the game was silent: a signed-in
    // player's record keeps it for their return; a guest's game still
    // reading (a goodbye, a kick) is handed it, and a silent one's lies in a
    // grave where the guest stood.
    ServerPlayer& p = server.players[slot];
    if (!p.server_driven || p.verified_key || !s) return;
    if (heard_lately(*s)) return hand_over(slot);
    std::vector<ItemStack> held = take_grantable(p.inventory);
    if (held.empty()) return;
    const auto salt = static_cast<std::uint32_t>(streaming.tick_count * 2654435761u) ^ static_cast<std::uint32_t>(slot);
    if (auto grave = deaths::lay_grave(server.sim, p.position, std::move(held), salt))
        streaming.pending_changes.push_back(*grave);
}

// The guest's game made these edits and the server did not: it is shown each
// cell as the server keeps it, after whatever it was sent before, and given
// back what a placement took. A cell near a player whose column is not in
// play waits for it to be brought in, a few columns a tick.
void HostedServer::answer_refused_edits() {
    World& world = server.sim.world;
    std::vector<RefusedEdit> waiting;
    std::size_t loads = 0;
    for (RefusedEdit& r : std::exchange(server.refused_edits, {})) {
        PlayerSession* s = session_of(r.slot);
        if (!s || !s->serving() || !s->transport) continue;
        const BlockChange& c = r.edit.change;
        const bool in_world = within_world(c);
        bool known = in_world;
        if (in_world && !world.is_loaded_at(c.x, c.z)) {
            if (!near_a_player(c)) {
                known = false;
            } else if (loads == ANSWER_LOADS_PER_TICK) {
                waiting.push_back(std::move(r));
                continue;
            } else {
                sim::load_column(server.sim, {c.x >> 4, c.z >> 4});
                ++loads;
            }
        }
        std::vector<BlockChange> words;
        answer_edit(r, known, words);
        // A game held back that long waits for its answer rather than lose it.
        if (s->owed_changes.size() + words.size() > OWED_CHANGES_LIMIT) {
            waiting.push_back(std::move(r));
            continue;
        }
        std::ranges::move(words, std::back_inserter(s->owed_changes));
    }
    // Edits near a player whose columns outrun the loads.
    std::map<std::size_t, std::size_t> per_slot;
    for (const RefusedEdit& r : waiting) ++per_slot[r.slot];
    // Anything refused meanwhile comes after those that waited.
    std::ranges::move(server.refused_edits, std::back_inserter(waiting));
    server.refused_edits = std::move(waiting);
    std::vector<Announcement> queue;
    // A guest let go here still has its waiting edits answered as it goes.
    for (auto [slot, n] : per_slot)
        if (n > WAITING_ANSWERS_LIMIT) let_go_unanswerable(slot, queue);
    if (!queue.empty()) {
        send_announcements(queue);
        drop_left_sessions();
    }
}

void HostedServer::churn_line(std::string text) {
    if (auto line = sessions.connection_lines.line(text, Clock::now())) logger()->info("{}", *line);
}

bool HostedServer::known_to_operator(const std::optional<PublicKey>& key) const {
    if (!key) return false;
    if (std::ranges::find(admin.allowlist, *key) != admin.allowlist.end()) return true;
    if (admin.identity && admin.identity->attestation && admin.identity->attestation->operator_pubkey == *key)
        return true;
    // Minutes of play, which no stranger's key grows in the seconds it takes
    // to be hurt or to pick something up.
    const KeptPlayer* kept = server.known_players.find(hex_encode(*key));
    return kept && played_here(kept->deeds);
}

void HostedServer::player_line(const std::optional<PublicKey>& key, std::string_view kind, std::string text) {
    if (!known_to_operator(key)) return churn_line(std::move(text));
    if (auto line = sessions.player_lines.line(fmt::format("{} {}", kind, hex_encode(*key)), std::move(text), Clock::now()))
        logger()->info("{}", *line);
}

void HostedServer::warn_peer(std::size_t slot, std::string_view kind, std::string text) {
    if (auto line = sessions.peer_lines.line(fmt::format("{} {}", kind, slot), std::move(text), Clock::now()))
        logger()->warn("{}", *line);
}

// ---- resource pack ------------------------------------------------------------------------

std::optional<ResourcePackSuggestPacket> configured_pack_suggestion() {
    const ProcessSettings& env = process_settings();
    const auto& url = env.pack_url;
    if (!url || trim(*url).empty()) return std::nullopt;
    ResourcePackSuggestPacket p;
    p.url = *url;
    p.name = env.pack_name.value_or("Server pack");
    p.sha256 = env.pack_sha256.value_or("");
    if (const auto& size = env.pack_size) {
        std::string_view digits = *size;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint64_t v = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (c < '0' || c > '9' || v > (UINT64_MAX - d) / 10) {
                ok = false;
                break;
            }
            v = v * 10 + d;
        }
        p.size = ok ? v : 0;
    }
    if (const auto& req = env.pack_required) {
        std::string lower = *req;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        p.required = lower == "true" || lower == "1";
    }
    return p;
}

}  // namespace morvatel
