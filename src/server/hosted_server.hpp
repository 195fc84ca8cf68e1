// The session layer around one GameServer: a transport per player slot, the
// join handshake, player input, and one state update per tick to every joined
// slot. Lives on one thread; the accept thread meets it only through the
// new-transport channel, the connected count and the stop flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "identity/server_identity/store.hpp"
#include "identity/varnet/challenge.hpp"
#include "net/protocol.hpp"
#include "net/transport.hpp"
#include "net/ws_transport.hpp"
#include "server/access_policy.hpp"
#include "server/console_snapshot.hpp"
#include "server/console_telemetry.hpp"
#include "server/discovery.hpp"
#include "server/server.hpp"

namespace morvatel {

inline constexpr std::uint16_t QUIC_HOST_PORT = 7700;
inline constexpr std::size_t PACKETS_PER_SLOT_PER_TICK = 10;
inline constexpr std::size_t BLOCK_EDITS_PER_INPUT = 4;
inline constexpr std::size_t MAX_NAME_BYTES = 32;

struct HostedServer {
    using Clock = std::chrono::steady_clock;

    GameServer server;
    std::vector<std::unique_ptr<ServerTransport>> transports;  // empty once the slot has left
    std::vector<bool> joined;
    std::vector<bool> disconnected;
    std::vector<ChannelClientTransport> local_clients;
    std::optional<Receiver<std::unique_ptr<ServerTransport>>> new_transports;
    std::shared_ptr<WsAcceptShared> accept_shared = std::make_shared<WsAcceptShared>();
    std::optional<std::thread> accept_thread;
    std::size_t local_count = 0;
    std::size_t max_remote = 0;
    std::uint16_t port = 0;
    std::string world_name;
    std::string difficulty;
    std::string origin;
    varnet::ChallengeTable challenges{std::chrono::seconds(30), 128};
    std::optional<server_identity::ServerIdentity> identity;
    std::vector<PublicKey> allowlist;
    std::vector<PublicKey> blocklist;
    bool require_signin = false;
    bool allowlist_unusable = false;  // an allowlist file that could not be used refuses signed joins
    std::vector<BlockChange> pending_changes;
    std::vector<std::pair<std::size_t, std::vector<EntitySpawn>>> pending_backfill;
    std::set<std::uint32_t> announced_ids;
    std::uint32_t next_protocol_id = 1;
    std::uint64_t tick_count = 0;
    std::optional<ServerBroadcaster> broadcaster;
    SessionLog session_log;
    std::optional<std::filesystem::path> telemetry_dir;
    bool sessions_enabled = false;
    ConsoleSettings console_settings;  // as last loaded by the dedicated server
    std::uint32_t retention_days = 0;

    // A connection must join this soon, and a joined one may not fall silent
    // longer; either is then handled as a leave.
    Clock::duration join_timeout = std::chrono::seconds(30);
    Clock::duration silence_timeout = std::chrono::seconds(60);
    std::vector<Clock::time_point> slot_since;  // when the slot was taken
    std::vector<Clock::time_point> last_heard;

    static Result<std::unique_ptr<HostedServer>> start(std::size_t local_players, const std::string& world_name,
                                                       std::uint32_t seed, std::size_t max_remote, bool websocket,
                                                       std::uint16_t port, std::uint32_t render_distance = 10);
    HostedServer(std::size_t local_players, const std::string& world_name, std::uint32_t seed);
    ~HostedServer();
    HostedServer(const HostedServer&) = delete;
    HostedServer& operator=(const HostedServer&) = delete;

    void tick();
    void process_inbound_packets();
    void handle_input(std::size_t slot, const InputPacket& input);

    // Ends the current connection of every key in the kick queue as a full leave.
    void process_pending_kicks(const std::filesystem::path& dir);

    void set_telemetry(const std::filesystem::path& dir, bool sessions_on, std::uint32_t retention);
    void flush_telemetry();

    std::size_t slot_count() const { return transports.size(); }

private:
    std::optional<std::size_t> reading_slot_;
    struct Announcement {
        std::size_t origin;
        Message message;
    };

    void take_new_connections();
    void add_slot(std::unique_ptr<ServerTransport> transport, bool is_joined);
    void handle_message(std::size_t slot, const Message& message, std::vector<Announcement>& queue);
    void handle_join_request(std::size_t slot, const JoinRequestPacket& request, std::vector<Announcement>& queue);
    struct JoinIdentity {
        std::string name;
        PublicKey key;
    };
    Result<JoinIdentity> verify_join_varnet_auth(std::size_t slot, const JoinRequestPacket& request);
    void reject(std::size_t slot, const std::string& reason, bool log_it);
    void handle_leave(std::size_t slot, std::vector<Announcement>& queue);
    void expire_idle_slots(std::vector<Announcement>& queue);
    void send(std::size_t slot, std::span<const std::uint8_t> message);
    void broadcast_state();
    void broadcast_operator_snapshot();
    struct EntityDiff {
        std::vector<EntitySpawn> spawns;
        std::vector<EntityUpdate> updates;
        std::vector<std::uint32_t> despawned;
    };
    EntityDiff diff_entities();
    std::vector<EntitySpawn> announced_spawns();
};

// The environment's resource-pack suggestion for joining players, if any.
std::optional<ResourcePackSuggestPacket> configured_pack_suggestion();

}  // namespace morvatel
