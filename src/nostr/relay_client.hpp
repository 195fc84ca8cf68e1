// A WebSocket client for one relay connection (ws:// and wss://), with
// deadlines on connecting and reading. Control frames are handled inside: a
// ping is answered and never surfaces as a message.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace morvatel::nostr {

struct RelayUrl {
    bool tls = false;
    std::string host;    // without brackets for IPv6
    std::string port;    // decimal
    std::string target;  // path and query, at least "/"
    bool default_port = true;
};

Result<RelayUrl> parse_relay_url(std::string_view url);

enum class WsMessageKind { Text, Binary, Closed };

struct WsMessage {
    WsMessageKind kind = WsMessageKind::Text;
    std::string data;
};

inline constexpr std::chrono::seconds RELAY_CONNECT_TIMEOUT{10};
// Relays answer in small frames; anything larger is refused unread.
inline constexpr std::size_t RELAY_MESSAGE_LIMIT = 1 << 20;

class RelayConnection {
public:
    // Name lookup, TCP, TLS with host-name verification for wss://, and the
    // WebSocket upgrade, all within `timeout`.
    static Result<std::unique_ptr<RelayConnection>> connect(std::string_view url,
                                                            std::chrono::milliseconds timeout = RELAY_CONNECT_TIMEOUT);

    Status send_text(std::string_view text);
    Status send_text(std::string_view text, std::chrono::steady_clock::time_point deadline);

    // The next text or binary message, or Closed when the relay closed or the
    // stream ended. None when the deadline passed first; the read stays pending
    // and a later call picks it up. An error leaves the connection unusable.
    Result<std::optional<WsMessage>> read(std::chrono::steady_clock::time_point deadline);

    ~RelayConnection();
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

    struct Impl;

private:
    explicit RelayConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace morvatel::nostr
