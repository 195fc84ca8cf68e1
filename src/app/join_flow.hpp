// Joining a server from the lobby: what the typed address names, and the join
// itself, run off the frame so the lobby keeps drawing. The frame starts a
// JoinJob, polls it once a frame, and enters the world only once the server
// has accepted; a failure leaves "Failed to connect: {}" for the dialog.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "net/remote_client.hpp"
#include "server/console_snapshot.hpp"
#include "ui/operator_panel.hpp"

namespace morvatel {

inline constexpr std::string_view JOIN_PLAYER_NAME = "Player";
inline constexpr std::string_view REMOTE_WORLD_FOLDER = "remote_game";

struct JoinByWebSocket {
    std::string url;
    std::optional<std::string> operator_npub;
    bool operator==(const JoinByWebSocket&) const = default;
};
// A plain socket address travels over QUIC.
struct JoinByQuic {
    std::string address;  // "a.b.c.d:port" or "[v6]:port"
    std::optional<std::string> operator_npub;
    bool operator==(const JoinByQuic&) const = default;
};
// A server found by its own key. One in My Servers is tried first where it
// was last joined (a server that publishes no card has no other address);
// otherwise, or when that address does not answer, it is looked up.
struct JoinByServerKey {
    std::string server_npub;
    std::string saved_endpoint;
    std::string saved_name;
    bool operator==(const JoinByServerKey&) const = default;
};
using JoinTarget = std::variant<JoinByWebSocket, JoinByQuic, JoinByServerKey>;

// The typed text, trimmed: connect strings (ws://, wss://, morvatel://) by
// their own rules; otherwise a socket address with an optional "#op=" pin.
// A bad address gives "Invalid address '{typed}': {why}".
Result<JoinTarget> parse_join_address(std::string_view typed);

// "ip:port" or "[v6]:port"; host names are refused.
Status check_socket_address(std::string_view text);

// What resolving a server by its operator's key found, for the saved list.
struct JoinResolved {
    std::string name;
    std::string endpoint;
};
// The saved-list entry an accepted join leaves: joins by key, and direct joins
// whose pinned operator was verified; none for a guest join without a key.
struct JoinRecord {
    std::string operator_npub;
    std::string name;
    std::string endpoint;
    bool operator==(const JoinRecord&) const = default;
};
std::optional<JoinRecord> join_record(const JoinTarget& target, const JoinResolved& resolved,
                                      const std::optional<std::string>& verified_operator);

enum class JoinStage : std::uint8_t { Connecting, WaitingForSigner, LoadingWorld };
std::string_view join_stage_text(JoinStage stage);

// One join in flight. Resolution and connecting happen on a worker; the
// handshake is driven by polling the client from the frame, which never blocks.
class JoinJob {
public:
    using Connect = std::function<Result<std::unique_ptr<RemoteClient>>(const JoinTarget&)>;

    // `connect` runs on the worker; the default one signs the join, over
    // WebSocket and QUIC alike, when `signer` is given, else joins as a guest.
    static std::unique_ptr<JoinJob> start(std::string typed, std::optional<JoinSigner> signer,
                                          Connect connect = {});

    // Steps the join; call once a frame. True once it has finished either way.
    bool poll();
    void cancel();

    const std::string& typed() const { return typed_; }
    JoinStage stage() const { return stage_; }
    // "Joining {address}…" and the stage, for the dialog.
    std::string title() const;
    // Set when the join failed: "Failed to connect: {}".
    const std::optional<std::string>& failure() const { return failure_; }
    // The accepted client, once; the world can be entered with it.
    std::unique_ptr<RemoteClient> take_client();

    // A join still waiting this long for the server's answer is given up.
    std::chrono::seconds answer_limit{30};

private:
    void fail_with(std::string why);
    // Starts the worker that connects to the target.
    void launch();
    // A server joined by key whose saved address failed is looked up
    // instead; false when there was no saved address to give up.
    bool retry_by_lookup(std::string_view why);
    // Once the server has accepted: a refusal records nothing.
    void record_accepted_join();

    std::string typed_;
    JoinStage stage_ = JoinStage::Connecting;
    std::optional<Receiver<Result<std::unique_ptr<RemoteClient>>>> worker_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<RemoteClient> client_;
    std::optional<std::chrono::steady_clock::time_point> connected_at_;
    std::optional<std::string> failure_;
    bool accepted_ = false;
    std::optional<JoinTarget> target_;
    std::shared_ptr<JoinResolved> resolved_;
    std::optional<JoinSigner> signer_;
    Connect connect_;
};

// The operator console's view of a snapshot the server sent.
operator_panel::OperatorPanelView operator_view(const ConsoleSnapshot& snapshot);

// Chat commands that change the world, a player or entities belong to the
// server when the game has joined one (and is not hosting it).
std::optional<std::string> joined_server_refusal(std::string_view command, bool changes_game, bool joined_remote);
// The notice for an action a joined game refuses because the wire cannot carry it.
std::string not_on_joined_server(std::string_view action);

}  // namespace morvatel
