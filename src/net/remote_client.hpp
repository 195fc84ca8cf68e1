// The game's side of a connection to a game server in another process: the
// join handshake (guest or signed), the server's messages sorted into queues
// for the frame to take, pings, and numbered inputs. Main thread only; never
// blocks.
#pragma once

#include <array>
#include <chrono>
#include <string_view>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "common/repeated_lines.hpp"
#include "net/protocol.hpp"
#include "net/transport.hpp"

namespace morvatel {

// Messages taken per poll; the rest wait for the next frame so one flood
// cannot stall a frame.
inline constexpr std::size_t CLIENT_POLL_BUDGET = 512;
// Chunks or grants waiting for the game past this stop the reading: none is dropped.
inline constexpr std::size_t CLIENT_QUEUE_LIMIT = 256;
// A joined game that hears nothing from its server this long has lost it.
inline constexpr auto CLIENT_SILENCE_LIMIT = std::chrono::seconds(30);
inline constexpr std::string_view LOST_CONNECTION_TEXT = "Lost connection to the server";

struct SignedJoin {
    VarnetAuthEventWire auth_event;
    std::optional<VarnetCredentialWire> credential;
};

// Given the challenge and origin texts, starts the signing elsewhere and
// returns where its single answer will arrive.
using JoinSigner = std::function<Receiver<Result<SignedJoin>>(const std::string& challenge, const std::string& origin)>;

// The check of the server's identity proof against a pinned operator. The
// game plugs in the identity module's check; without one a pinned operator
// cannot be confirmed and the join is refused.
struct IdentityVerdict {
    enum class Kind { Unpinned, Verified, Refused };
    Kind kind = Kind::Unpinned;
    std::string text;  // operator npub when verified, reason when refused
};
using IdentityCheck = std::function<IdentityVerdict(const std::optional<std::string>& pinned,
                                                    const std::optional<ServerIdentityProof>& proof,
                                                    std::span<const std::uint8_t> nonce, std::uint64_t now)>;

namespace remote_client {
// The identity module's judgement of a server's proof.
IdentityVerdict identity_module_check(const std::optional<std::string>& pinned,
                                      const std::optional<ServerIdentityProof>& proof,
                                      std::span<const std::uint8_t> nonce, std::uint64_t now);
}  // namespace remote_client

struct JoinFlowNone {};
struct JoinFlowAwaitingChallenge {
    JoinSigner signer;
    JoinRequestPacket request;
};
struct JoinFlowAwaitingSignature {
    JoinRequestPacket request;
    Receiver<Result<SignedJoin>> signed_join;
};
using JoinFlow = std::variant<JoinFlowNone, JoinFlowAwaitingChallenge, JoinFlowAwaitingSignature>;

struct ConnDisconnected {};
struct ConnConnecting {};
struct ConnConnected {
    std::uint32_t player_index = 0;
    std::uint32_t seed = 0;
};
struct ConnRejected {
    std::string reason;
};
using ConnectionState = std::variant<ConnDisconnected, ConnConnecting, ConnConnected, ConnRejected>;

// The own player's place and look in one state update, and its tick.
struct OwnPlace {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
    std::uint64_t tick = 0;
};

// The server's word that every edit of the inputs up to `sequence` is made
// or answered, and where it came among the block changes still waiting: the
// answers before it are of those inputs.
struct EditsSettledMark {
    std::size_t words_before = 0;  // block changes that came before it
    std::uint64_t sequence = 0;
};

struct RemoteIdentity {
    std::string name;
    std::string npub;  // empty for guests
};

namespace remote_client {
// A guest request with a fresh 32-byte nonce.
JoinRequestPacket build_join_request_guest(const std::string& name);
}  // namespace remote_client

class RemoteClient {
public:
    JoinFlow join_flow = JoinFlowNone{};
    std::vector<ChunkDataPacket> chunks;
    std::vector<std::uint8_t> nonce;
    std::vector<InventoryGrantPacket> grants;
    std::vector<EntitySpawn> spawns;
    std::vector<EntityUpdate> updates;
    std::vector<std::uint32_t> despawns;
    std::vector<BlockChange> block_changes;
    // Taken with block_changes, whose positions they name.
    std::vector<EditsSettledMark> settled;
    // Which run of the server this is, once it said (see ServerRunPacket).
    std::optional<ServerRunPacket> run;
    // Its players list is always the whole list as it now stands.
    std::optional<StateUpdatePacket> latest_state;
    std::optional<std::vector<Exhibit>> exhibits;
    std::optional<std::string> pinned_operator;
    std::optional<std::string> verified_operator;
    // The operator the server proved to be, pinned or not.
    std::optional<std::string> proved_operator;
    // Where state updates showed the own player, oldest first, until the game
    // takes them (at most the queue limit).
    std::vector<OwnPlace> own_places;
    // The key (hex) the join was signed with; none for a guest.
    std::optional<std::string> signed_as;
    std::optional<ResourcePackSuggestPacket> pack_suggestion;
    std::optional<std::string> operator_snapshot;
    ConnectionState state = ConnConnecting{};
    std::optional<std::array<float, 3>> spawn_point;
    std::map<std::uint32_t, RemoteIdentity> identities;
    std::uint64_t input_sequence = 0;
    std::optional<PlayMode> play_mode;
    IdentityCheck identity_check;
    // The address the player dialled; a signed join names its origin, whatever
    // origin the server's challenge names.
    std::optional<std::string> dialled_url;

    // "ip:port" over QUIC; the signed form waits for the challenge.
    static Result<std::unique_ptr<RemoteClient>> connect_quic(const std::string& address, const std::string& name,
                                                              std::optional<std::string> pinned_operator);
    static Result<std::unique_ptr<RemoteClient>> connect_quic_authed(const std::string& address,
                                                                     const std::string& name, JoinSigner signer,
                                                                     std::optional<std::string> pinned_operator);
    static Result<std::unique_ptr<RemoteClient>> connect_websocket(const std::string& url, const std::string& name,
                                                                   std::optional<std::string> pinned_operator);
    static Result<std::unique_ptr<RemoteClient>> connect_websocket_authed(const std::string& url,
                                                                          const std::string& name, JoinSigner signer,
                                                                          std::optional<std::string> pinned_operator);
    // Sends the request at once (the guest path).
    static std::unique_ptr<RemoteClient> from_transport(std::unique_ptr<ClientTransport> transport,
                                                        const JoinRequestPacket& request,
                                                        std::optional<std::string> pinned_operator);
    // Waits for the challenge before anything is sent (the signed path).
    static std::unique_ptr<RemoteClient> awaiting_challenge(std::unique_ptr<ClientTransport> transport,
                                                            const JoinRequestPacket& request, JoinSigner signer,
                                                            std::optional<std::string> pinned_operator);

    explicit RemoteClient(std::unique_ptr<ClientTransport> transport) : transport_(std::move(transport)) {}
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Returns whether nothing more waits on the connection.
    bool poll();
    // Says goodbye, then reads on until the server closes or `wait` passes:
    // items it picked up or gave back just before are still on their way.
    // The grants that came are in `grants`; ground and world state are not kept.
    // `between`, when given, runs instead of a short sleep between reads and
    // stops the wait by returning false (a caller that runs the server itself);
    // `clock`, when given, is what the wait is counted by.
    void leave(std::chrono::milliseconds wait, const std::function<bool()>& between = {},
               const std::function<std::chrono::steady_clock::time_point()>& clock = {});
    void send_input(const InputPacket& input);
    bool connected() const { return std::holds_alternative<ConnConnected>(state); }
    // The connection ended, or a joined game heard nothing for the silence limit.
    bool lost() const { return lost_; }
    // A paused game keeps its place by pinging now and then.
    void send_ping() { transport_->send_to_server(single_byte_message(PacketType::Ping)); }

private:
    void handle(const Message& message);
    void on_accept(JoinAcceptPacket accept);
    void on_challenge(const ChallengePacket& challenge);
    void check_signer();
    void set_rejected(std::string reason);

    // A line the server's messages cause, which it can repeat without end.
    void server_line(const std::string& key, std::string text, bool warning = false);

    std::unique_ptr<ClientTransport> transport_;
    std::chrono::steady_clock::time_point last_heard_ = std::chrono::steady_clock::now();
    bool lost_ = false;
    RepeatedLines server_lines_{std::chrono::seconds(5), 4096, churn_budget()};
};

}  // namespace morvatel
