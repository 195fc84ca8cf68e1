// WebSocket carrier: one binary WebSocket message per wire message. The game
// side only ever touches bounded in-process queues; sockets live on the
// connection's own threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "common/repeated_lines.hpp"
#include "net/transport.hpp"

namespace morvatel {

namespace ws_detail {
struct ClientShared;
struct ServerShared;
}  // namespace ws_detail

// Incoming queues are bounded; a peer that outruns its reader is disconnected
// rather than allowed to grow memory without limit.
inline constexpr std::size_t WS_SERVER_QUEUE_MESSAGES = 1024;
inline constexpr std::size_t WS_SERVER_QUEUE_BYTES = 8 * 1024 * 1024;
inline constexpr std::size_t WS_CLIENT_QUEUE_MESSAGES = 4096;
inline constexpr std::size_t WS_CLIENT_QUEUE_BYTES = 64 * 1024 * 1024;
// What the server may hold unsent for one client. A client that does not read
// fills it and is disconnected: even with 512 players in every state update
// this is seconds of backlog for a client that is merely slow, and with
// hundreds of clients it stays a bounded part of the server's memory.
inline constexpr std::size_t WS_SEND_QUEUE_MESSAGES = 1024;
inline constexpr std::size_t WS_SEND_QUEUE_BYTES = 1024 * 1024;
inline constexpr int WS_SOCKET_SEND_BUFFER = 64 * 1024;
// Opening handshakes in flight from one address: past the bound the oldest
// one gives way to a newcomer once it has had WS_HANDSHAKE_GRACE, so stalled
// peers cannot lock anyone out while a burst of real players all get through.
// Past WS_HANDSHAKES_MAX in all, newcomers are refused.
inline constexpr std::size_t WS_HANDSHAKES_MAX = 256;
inline constexpr std::size_t WS_HANDSHAKES_PER_ADDRESS = 16;
inline constexpr auto WS_HANDSHAKE_GRACE = std::chrono::seconds(1);

class WebSocketClientTransport final : public ClientTransport {
public:
    explicit WebSocketClientTransport(std::shared_ptr<ws_detail::ClientShared> shared);
    ~WebSocketClientTransport() override;
    WebSocketClientTransport(const WebSocketClientTransport&) = delete;
    WebSocketClientTransport& operator=(const WebSocketClientTransport&) = delete;

    void send_to_server(std::span<const std::uint8_t> message) override;
    std::optional<Message> try_recv_from_server() override;
    bool ended() const override;

private:
    std::shared_ptr<ws_detail::ClientShared> shared_;
};

class WebSocketServerTransport final : public ServerTransport {
public:
    explicit WebSocketServerTransport(std::shared_ptr<ws_detail::ServerShared> shared);
    ~WebSocketServerTransport() override;
    WebSocketServerTransport(const WebSocketServerTransport&) = delete;
    WebSocketServerTransport& operator=(const WebSocketServerTransport&) = delete;

    void send_to_client(std::span<const std::uint8_t> message) override;
    void give_to_client(Message message) override;
    std::optional<Message> try_recv_from_client() override;
    std::string peer_address() const override;
    SendCounts send_counts() const override;
    void say_goodbye(std::string_view reason) override;

private:
    std::shared_ptr<ws_detail::ServerShared> shared_;
};

// Starts a "ws-client" thread for a ws:// or wss:// address and returns at once;
// messages sent before the connection is up leave in order once it is.
Result<std::unique_ptr<WebSocketClientTransport>> connect_ws(const std::string& address);

using NewTransportSender = Sender<std::unique_ptr<ServerTransport>>;

struct WsAcceptShared {
    std::atomic<std::size_t> connected{0};  // raised by the accept loop, lowered by the hosted server
    // Remote players that completed their join and are still there: only these
    // fill the server. Kept by the hosted server.
    std::atomic<std::size_t> joined{0};
    std::atomic<bool> stop{false};
    std::atomic<std::uint16_t> bound_port{0};  // the port actually listened on, once bound
    // Bounds of each connection's send queue, read when it is handed over.
    std::atomic<std::size_t> send_queue_messages{WS_SEND_QUEUE_MESSAGES};
    std::atomic<std::size_t> send_queue_bytes{WS_SEND_QUEUE_BYTES};
    // Bytes queued to all clients and not yet written, and the most ever.
    std::atomic<std::size_t> queued_bytes{0};
    std::atomic<std::size_t> queued_bytes_peak{0};
    // Server-side sockets accepted and not yet closed.
    std::atomic<std::size_t> open_sockets{0};
    // The kernel's send buffer of each accepted socket. Left alone it grows to
    // megabytes for a client that does not read; bounded, what such a client
    // holds stays small and its backlog shows in its send queue.
    std::atomic<int> socket_send_buffer{WS_SOCKET_SEND_BUFFER};
    // Lines any stranger's connection can cause, each kind written at most
    // once a window with a count of the rest.
    SharedRepeatedLines connection_lines{std::chrono::seconds(5)};
};

// Starts the "ws-accept" thread listening on 0.0.0.0:port. Binding failures show
// only in the log. Handshakes run side by side, so a stalled one holds up nobody.
Result<std::thread> spawn_ws_accept_thread(std::uint16_t port, std::size_t max_remote,
                                           std::shared_ptr<WsAcceptShared> shared, NewTransportSender new_transports);

}  // namespace morvatel
