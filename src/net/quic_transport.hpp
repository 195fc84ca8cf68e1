// QUIC carrier for LAN play. One-time messages (the join exchange, player
// events, grants, spawns, block changes...) travel on one reliable stream per
// direction, each behind a u32 little-endian length; inputs, pings and plain
// state updates that fit travel as datagrams and may be lost. Every connection
// runs on a bridge thread of its own; the game side only touches queues.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "net/transport.hpp"
#include "net/ws_transport.hpp"

namespace morvatel {

inline constexpr std::string_view QUIC_ALPN = "morvatel-v1";
inline constexpr std::string_view QUIC_SERVER_NAME = "morvatel-server";
// Larger messages take the stream even when they could be lost: a datagram
// must fit one UDP payload of 1200 bytes with room for the packet header.
inline constexpr std::size_t QUIC_DATAGRAM_LIMIT = 1100;
// Whether a message of `size` bytes fits the DATAGRAM frames a peer takes:
// its limit is on the frame, its type and length included, not on the message.
constexpr bool quic_datagram_fits(std::uint64_t size, std::uint64_t peer_frame_limit) {
    const std::uint64_t length_bytes = size < 64 ? 1 : size < 16384 ? 2 : size < (1ull << 30) ? 4 : 8;
    return size <= peer_frame_limit && 1 + length_bytes + size <= peer_frame_limit;
}
// The most one stream message may announce; more closes the connection.
inline constexpr std::size_t QUIC_STREAM_MESSAGE_LIMIT = 16 * 1024 * 1024;
// Bounds on what waits for the game side; a peer past them is disconnected.
inline constexpr std::size_t QUIC_SERVER_QUEUE_MESSAGES = 1024;
inline constexpr std::size_t QUIC_SERVER_QUEUE_BYTES = 8 * 1024 * 1024;
inline constexpr std::size_t QUIC_CLIENT_QUEUE_MESSAGES = 4096;
inline constexpr std::size_t QUIC_CLIENT_QUEUE_BYTES = 64 * 1024 * 1024;
// Stream bytes a peer may leave unacknowledged before it counts as gone.
inline constexpr std::size_t QUIC_UNACKED_LIMIT = 32 * 1024 * 1024;

struct QuicOptions {
    std::string alpn = std::string(QUIC_ALPN);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
};

namespace quic_detail {
struct Bridge;
}

// A message that may travel as a datagram: an input without edits, a ping
// or pong, or a state update without spawns, despawns or block changes.
bool quic_message_may_drop(std::span<const std::uint8_t> message);

// The nonce a server's identity proof signs over QUIC: SHA-256 of the join
// nonce followed by the digest of the certificate of that connection, so a
// proof relayed through a machine in the middle (another certificate) fails.
std::vector<std::uint8_t> certificate_bound_nonce(std::span<const std::uint8_t> nonce,
                                                  const CertificateDigest& certificate);

class QuicClientTransport final : public ClientTransport {
public:
    explicit QuicClientTransport(std::shared_ptr<quic_detail::Bridge> bridge);
    ~QuicClientTransport() override;
    QuicClientTransport(const QuicClientTransport&) = delete;
    QuicClientTransport& operator=(const QuicClientTransport&) = delete;

    void send_to_server(std::span<const std::uint8_t> message) override;
    std::optional<Message> try_recv_from_server() override;
    std::optional<CertificateDigest> server_certificate() const override;
    bool ended() const override;
    bool handshake_done() const;

    // Test hook: the bridge stops at once, telling the server nothing, as a
    // killed process would.
    void vanish();

private:
    std::shared_ptr<quic_detail::Bridge> bridge_;
};

class QuicServerTransport final : public ServerTransport {
public:
    explicit QuicServerTransport(std::shared_ptr<quic_detail::Bridge> bridge);
    ~QuicServerTransport() override;
    QuicServerTransport(const QuicServerTransport&) = delete;
    QuicServerTransport& operator=(const QuicServerTransport&) = delete;

    void send_to_client(std::span<const std::uint8_t> message) override;
    std::optional<Message> try_recv_from_client() override;
    std::optional<CertificateDigest> own_certificate() const override;
    SendCounts send_counts() const override;

private:
    std::shared_ptr<quic_detail::Bridge> bridge_;
};

// "a.b.c.d:port" to a connecting transport; returns at once. Messages sent
// before the handshake is done leave once it is.
Result<std::unique_ptr<QuicClientTransport>> connect_quic(const std::string& address, QuicOptions options = {});

// Binds UDP 0.0.0.0:port (0 picks one; the bound port lands in shared->bound_port)
// before returning, so a port in use fails here, then starts the "quic-accept"
// thread. Handshakes run side by side on their bridge threads, each limited to
// options.handshake_timeout; at max_remote connected or handshaking, new
// attempts are refused. The thread ends within about a second of shared->stop.
// The certificate is new for every call; its digest comes back in *certificate.
Result<std::thread> spawn_quic_accept_thread(std::uint16_t port, std::size_t max_remote,
                                             std::shared_ptr<WsAcceptShared> shared,
                                             NewTransportSender new_transports, QuicOptions options = {},
                                             CertificateDigest* certificate = nullptr);

}  // namespace morvatel
