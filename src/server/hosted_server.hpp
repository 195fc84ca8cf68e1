// The session layer around one GameServer: one session per connected player,
// the join handshake, player input, and one state update per tick to every
// joined player. Lives on one thread; the accept thread meets it only through the
// new-transport channel, the connected count and the stop flag.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "identity/server_identity/store.hpp"
#include "identity/varnet/challenge.hpp"
#include "net/protocol.hpp"
#include "net/quic_transport.hpp"
#include "net/transport.hpp"
#include "net/ws_transport.hpp"
#include "server/access_policy.hpp"
#include "server/console_snapshot.hpp"
#include "server/console_telemetry.hpp"
#include "server/discovery.hpp"
#include "common/repeated_lines.hpp"
#include "server/server.hpp"

namespace morvatel {

inline constexpr std::uint16_t QUIC_HOST_PORT = 7700;
inline constexpr std::size_t PACKETS_PER_SLOT_PER_TICK = 10;
inline constexpr std::size_t MAX_NAME_BYTES = 32;
// What a game is told when its player joins the server again from another.
inline constexpr std::string_view TAKEN_OVER_TEXT = "You joined this server from another game.";
// What a game is told when the operator kicks its player.
inline constexpr std::string_view KICKED_TEXT = "The server's operator removed you from this server.";
// What a game is told when the server stops while its player is on.
inline constexpr std::string_view STOPPED_TEXT = "The server was stopped.";
// What a game is told when it sends edits faster than they can be answered.
inline constexpr std::string_view UNANSWERABLE_EDITS_TEXT = "Your game sent more edits than the server can answer.";

// Edited columns sent to one guest of a shared world per tick.
inline constexpr std::size_t EDITED_COLUMNS_PER_TICK = 4;

// The inputs of one connection already read, by sequence: the highest and
// the INPUT_WINDOW before it. Over QUIC inputs travel apart, so one may be
// overtaken by a later one; a peer may also send one twice.
inline constexpr std::size_t INPUT_WINDOW = 4096;
struct InputWindow {
    enum class Seen : std::uint8_t {
        New,        // past every input read so far
        Overtaken,  // older than the highest read, never read itself
        Again,      // read before; 0 is never an input's number
        TooOld,     // older than the window remembers
    };
    std::uint64_t highest = 0;
    std::bitset<INPUT_WINDOW> below;  // bit i: input highest - 1 - i was read

    // What `sequence` is, and it is read from now on.
    Seen take(std::uint64_t sequence);
};

// Where a connection stands: taken and challenged, joined, or gone. A gone
// session is dropped from the table at the end of the pass that saw it go.
enum class SessionPhase : std::uint8_t { Connected, Joined, Left };

// One player connection: its transport, where it stands, its times, the key it
// proved and the player record it drives.
struct PlayerSession {
    using Clock = std::chrono::steady_clock;

    std::unique_ptr<ServerTransport> transport;  // released once the player has left
    SessionPhase phase = SessionPhase::Connected;
    Clock::time_point since;                     // when the connection was taken
    std::optional<Clock::time_point> joined_at;  // set by the join, kept through the leave
    Clock::time_point last_heard;
    std::uint64_t heard_tick = 0;  // the server's tick when it last heard from the game
    std::optional<PublicKey> key;  // the verified key of a signed join
    std::size_t player = 0;        // index into the game server's players; the player index on the wire
    bool local = false;            // a player of the hosting game itself
    bool awaits_challenge = false;  // taken while the challenge table was full
    // Edited columns whose chunks this player was sent.
    std::unordered_set<ColumnKey, ColumnKeyHash> sent_columns;
    // The ids of the entities this player has been told about and not yet
    // told are gone, in id order.
    std::vector<std::uint32_t> announced;
    // While this player's last state update still waits to be sent, the next
    // ones are not queued behind it: their block changes wait here and go,
    // with the world as it stands then, once that update has left.
    std::vector<BlockChange> owed_changes;
    std::uint64_t last_update = 0;  // the transport's number of the last state update given to it
    InputWindow inputs;
    // The last input read that carried edits: those go in order (on QUIC's
    // stream), while an input without any may overtake them.
    std::uint64_t edits_read = 0;
    // The last input whose edits the game was told are all settled; none
    // before its first update, after which it is told even of none.
    std::optional<std::uint64_t> settled_told;

    bool live() const { return phase != SessionPhase::Left; }
    // Joined and still there: the sessions that are sent the game.
    bool serving() const { return phase == SessionPhase::Joined; }
};

// The connections of one hosted server: the session table in player-index
// order, the join challenges and the limits on those not joined yet.
struct SessionTable {
    using Clock = PlayerSession::Clock;

    // Live sessions in player-index order. A player who leaves frees its
    // index, which the next connection takes: indices of connected players
    // never change, and the table and the player list grow only with the
    // number of players present at once.
    std::vector<PlayerSession> table;
    varnet::ChallengeTable challenges{std::chrono::seconds(30), 128};
    // The most entries of the challenge table that connections from one
    // address may hold: one address cannot leave the others without.
    std::size_t challenges_per_address = 32;
    // A connection must join this soon, and a joined one may not fall silent
    // longer; either is then handled as a leave.
    Clock::duration join_timeout = std::chrono::seconds(10);
    Clock::duration silence_timeout = std::chrono::seconds(60);
    // A joined game not heard from for more server ticks is handed nothing: a
    // game that is gone reads nothing, and what its body picks up waits in the
    // copy. Counted in ticks, so a busy machine hands over just as an idle one.
    std::uint64_t hand_over_within_ticks = 20;
    // Connections taken but not joined yet, in all and from one address: past
    // these, those that have had join_grace give way, oldest first. Past the
    // hard limit newcomers are refused.
    std::size_t unjoined_limit = 64;
    std::size_t unjoined_per_address = 16;
    std::size_t unjoined_hard_limit = 1024;
    Clock::duration join_grace = std::chrono::seconds(2);
    // Lines connections cause by joining, leaving or never joining,
    // summarised per kind every few seconds: many addresses are as cheap as one.
    RepeatedLines connection_lines{std::chrono::seconds(5)};
    // Warnings a player's messages can cause again and again, summarised per
    // player and kind every few seconds.
    RepeatedLines peer_lines{std::chrono::seconds(5)};
    // Joins and leaves of players the server knows (one who lived here, the
    // allowlisted, the operator): outside the strangers' budget, so churn never
    // hides them, and summarised per key and kind every few seconds, so one
    // key coming and going cannot flood.
    RepeatedLines player_lines{std::chrono::seconds(5)};
    std::optional<std::size_t> reading_player;  // whose messages are being read
    // What the sessions' times and patience are counted by: the steady clock,
    // unless the one who ticks the server gives another.
    std::function<Clock::time_point()> clock;
    Clock::time_point now() const { return clock ? clock() : Clock::now(); }
};
// The live session of a player index, if any.
PlayerSession* session_of(SessionTable& sessions, std::size_t player);
const PlayerSession* session_of(const SessionTable& sessions, std::size_t player);
// The lowest player index without a session: a freed one, or the next new one.
std::size_t free_player_index(const SessionTable& sessions);
PlayerSession& add_session(SessionTable& sessions, std::unique_ptr<ServerTransport> transport, std::size_t player,
                           bool local);

// Where the server listens and what it tells the LAN about itself.
struct HostEndpoint {
    std::vector<ChannelClientTransport> local_clients;
    std::optional<Receiver<std::unique_ptr<ServerTransport>>> new_transports;
    std::shared_ptr<WsAcceptShared> accept_shared = std::make_shared<WsAcceptShared>();
    std::optional<std::thread> accept_thread;
    std::size_t local_count = 0;
    std::size_t max_remote = 0;
    std::uint16_t port = 0;
    bool quic = false;  // LAN hosting: QUIC connections, https origins, certificate-bound proofs
    std::string world_name;
    std::string difficulty;
    // The address players dial from outside, when the operator named one.
    std::optional<std::string> public_host;
    std::optional<ServerBroadcaster> broadcaster;
};

// What is on its way to the players: block changes, the entities' wire ids
// and the tick the updates carry. The columns each guest was sent live in its session.
struct ServerStreaming {
    std::vector<BlockChange> pending_changes;
    // Remote players' edits applied to a shared world, for its owner to redraw; the owner empties it.
    std::vector<BlockChange> served_changes;
    std::uint32_t next_protocol_id = 1;
    std::uint64_t tick_count = 0;
};

// The operator's side: the server's identity and attestation, who may join,
// the session log and the console's settings.
struct ServerAdmin {
    std::optional<server_identity::ServerIdentity> identity;
    std::vector<PublicKey> allowlist;
    std::vector<PublicKey> blocklist;
    bool require_signin = false;
    bool allowlist_unusable = false;  // an allowlist file that could not be used refuses signed joins
    SessionLog session_log;
    std::optional<std::filesystem::path> telemetry_dir;
    bool sessions_enabled = false;
    ConsoleSettings console_settings;  // as last loaded by the dedicated server
    std::uint32_t retention_days = 0;
};
void set_telemetry(ServerAdmin& admin, const std::filesystem::path& dir, bool sessions_on, std::uint32_t retention);
void flush_telemetry(ServerAdmin& admin);

// Tunes the allocator of a process that only serves (the dedicated server):
// it keeps freed pages instead of handing them back every tick. It applies to
// the whole process, so a game that hosts a world leaves its allocator alone.
void keep_freed_pages();

struct HostedServer {
    using Clock = PlayerSession::Clock;

    GameServer server;          // the world it hosts and its players
    SessionTable sessions;      // connections, their join state and limits
    HostEndpoint endpoint;      // where it listens and what it announces
    ServerStreaming streaming;  // changes and entity ids on their way out
    ServerAdmin admin;          // identity, access lists, telemetry, console
    // A signed-in player left since the dedicated server last wrote the world:
    // it writes it now, so a stop after they left agrees with what their game kept.
    bool signed_in_left = false;

    // QUIC mode listens on `port`, or on QUIC_HOST_PORT when it is 0, and
    // fails when that port cannot be bound.
    // At most `known_players` signed-in players are kept, from the load on.
    static Result<std::unique_ptr<HostedServer>> start(std::size_t local_players, const std::string& world_name,
                                                       std::uint32_t seed, std::size_t max_remote, bool websocket,
                                                       std::uint16_t port, std::uint32_t render_distance = SERVER_RENDER_DISTANCE,
                                                       std::size_t known_players = KNOWN_PLAYERS_DEFAULT);
    // Opens a world the caller owns and ticks (the hosting game's) to remote
    // players over QUIC, with one local player; nothing is loaded or generated.
    static Result<std::unique_ptr<HostedServer>> start_shared(SimState& sim, const std::string& world_name,
                                                              std::uint32_t seed, std::size_t max_remote,
                                                              std::uint16_t port, std::uint32_t render_distance = SERVER_RENDER_DISTANCE);
    HostedServer(std::size_t local_players, const std::string& world_name, std::uint32_t seed);
    HostedServer(SimState& shared, std::size_t local_players, const std::string& world_name, std::uint32_t seed);
    ~HostedServer();
    HostedServer(const HostedServer&) = delete;
    HostedServer& operator=(const HostedServer&) = delete;

    void tick();
    void process_inbound_packets();
    // A line outside connections cause (the saves a stranger's leaves ask
    // for, say), to write when it comes back: within the strangers' budget,
    // the same text summarised with the server's own churn lines.
    std::optional<std::string> churn_text(const std::string& text) {
        return sessions.connection_lines.line(text, Clock::now());
    }
    void handle_input(std::size_t slot, const InputPacket& input);

    // Ends the current connection of every key in the kick queue as a full leave.
    void process_pending_kicks(const std::filesystem::path& dir);
    // At a clean stop, before the last save: every remote player leaves as
    // one who went away does, so what their bodies hold goes where a leave
    // puts it (a signed-in record, a game still reading, or a grave).
    void let_everyone_go();

    // The live session of a player index, if any.
    PlayerSession* session_of(std::size_t player) { return morvatel::session_of(sessions, player); }
    const PlayerSession* session_of(std::size_t player) const { return morvatel::session_of(sessions, player); }
    std::size_t session_count() const { return sessions.table.size(); }

    // Every origin a signed join may name for this server: its public host,
    // its loopback and LAN addresses on the listening port, and its runtime
    // key. The first is the one its challenges carry.
    std::vector<std::string> accepted_origins() const;

private:
    static Result<std::unique_ptr<HostedServer>> open(std::unique_ptr<HostedServer> hs, std::size_t max_remote,
                                                      bool websocket, std::uint16_t port,
                                                      std::uint32_t render_distance);
    struct Announcement {
        std::size_t origin;
        Message message;
    };

    void take_new_connections();
    // Where a newcomer joining on `slot` now is put: beside the spawn, clear
    // of every player on.
    std::array<float, 3> newcomer_spot(std::size_t slot) const;
    std::array<float, 3> spawn_spot(std::size_t slot) const;
    // A line joins and leaves cause, which strangers can repeat without end:
    // summarised when repeated, and within the budget for outside churn.
    void churn_line(std::string text);
    // Whether a key is one the operator would miss in the log: a player who
    // played here for minutes, one on the allowlist, or the operator.
    bool known_to_operator(const std::optional<PublicKey>& key) const;
    // A join's or leave's line: the player's own when the operator knows them, else churn.
    void player_line(const std::optional<PublicKey>& key, std::string_view kind, std::string text);
    // A warning one player's messages caused, summarised when repeated.
    void warn_peer(std::size_t slot, std::string_view kind, std::string text);
    void issue_waiting_challenges();
    std::string challenge_origin() const;
    void bound_unjoined(std::vector<Announcement>& queue);
    void drop_left_sessions();
    void send_announcements(const std::vector<Announcement>& queue);
    void handle_message(std::size_t slot, const Message& message, std::vector<Announcement>& queue);
    void handle_join_request(std::size_t slot, const JoinRequestPacket& request, std::vector<Announcement>& queue);
    // One key plays on one connection: a join with a key already playing
    // takes the player over, and the earlier connection is told why and closed.
    void take_over_key(const PublicKey& key, std::size_t slot, std::vector<Announcement>& queue);
    struct JoinIdentity {
        std::string name;
        PublicKey key;
    };
    Result<JoinIdentity> verify_join_varnet_auth(std::size_t slot, const JoinRequestPacket& request);
    void reject(std::size_t slot, const std::string& reason, bool log_it);
    // `unjoined_why` ends the one log line of a connection that never joined;
    // `told_why`, when given, goes to a game the server lets go, after what
    // its last edits took has been given back.
    void handle_leave(std::size_t slot, std::vector<Announcement>& queue,
                      std::string_view unjoined_why = "it went away", std::string_view told_why = {});
    // The inputs a connection let go by the server sent before it was told.
    void take_last_inputs(std::size_t slot);
    void expire_idle_slots(std::vector<Announcement>& queue);
    void send(std::size_t slot, std::span<const std::uint8_t> message);
    // The edits of an input dropped past the packet budget are refused; returns how many.
    std::size_t refuse_dropped_input(std::size_t slot, const Message& message);
    void let_go_unanswerable(std::size_t slot, std::vector<Announcement>& queue);
    void answer_refused_edits();
    void give_back_to_leaver(std::size_t slot);
    void answer_edit(const RefusedEdit& r, bool known, std::vector<BlockChange>& words) const;
    bool near_a_player(const BlockChange& c) const;
    // The last input read from the game in `slot` none of whose edits waits
    // to be made or answered; and, once its answers have gone, telling it so.
    std::uint64_t settled_through(const PlayerSession& s) const;
    void tell_settled(PlayerSession& s);
    void note_deeds();
    void hand_over_grants();
    bool heard_lately(const PlayerSession& s) const;
    // Hands the game in `slot` all the stackables of its player's copy.
    void hand_over(std::size_t slot);
    void send_edited_columns();
    void broadcast_state();
    void broadcast_operator_snapshot();
    // One replicated entity as this tick finds it; its update is encoded once
    // for every player who sees it, at `at` in the tick's entity bytes.
    struct Replica {
        ColumnKey column;
        EntitySpawn spawn;
        std::uint32_t at = 0, size = 0;
    };
    // A player in play as this tick finds it, its state encoded once likewise.
    struct SeenPlayer {
        ColumnKey column;
        std::uint32_t index = 0;
        std::uint32_t at = 0, size = 0;
    };
    struct TickRecords {
        std::vector<Replica> entities;  // in id order
        std::vector<SeenPlayer> players;  // in player-index order
        std::vector<std::uint8_t> entity_bytes, player_bytes;
    };
    void replicas(TickRecords& now);
    void players_in_play(TickRecords& now) const;
    // The whole StateUpdate message for one player. Touches only `session`
    // and reads the rest, so the updates of one tick are made side by side.
    Message update_for(PlayerSession& session, const TickRecords& now) const;
};

// Takes the stackables out of a guest's server copy: what its game is handed.
std::vector<ItemStack> take_grantable(Inventory& copy);

// The environment's resource-pack suggestion for joining players, if any.
std::optional<ResourcePackSuggestPacket> configured_pack_suggestion();

}  // namespace morvatel
