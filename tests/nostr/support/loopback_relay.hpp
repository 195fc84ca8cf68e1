// A Nostr relay on 127.0.0.1 for tests: stores events, answers OK and EOSE and
// broadcasts live events to matching subscriptions. It can be told to stay
// silent, reject, close the connection, or ping before it answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvatel::testing {

enum class RelayMode {
    Normal,       // verify, store, OK true (OK false for a bad event), broadcast
    Silent,       // read events and say nothing
    Reject,       // OK false with the configured message
    Close,        // drop the connection when an event arrives
    PingFirst,    // send a ping, then behave as Normal
    NoticeOnly,   // send a NOTICE and then stay silent
    OtherIdFirst, // acknowledge another event id first, then behave as Normal
    NeverUpgrade, // accept TCP and never answer the WebSocket upgrade
    NoEose,       // answer a subscription with its stored events but never EOSE
};

// A certificate and key in PEM; an empty certificate means plain ws://.
struct TlsIdentity {
    std::string cert_pem;
    std::string key_pem;
};

// A self-signed certificate for the DNS name `host`, made on the spot.
TlsIdentity make_self_signed(const std::string& host);

class LoopbackRelay {
public:
    explicit LoopbackRelay(RelayMode mode = RelayMode::Normal, std::string message = {});
    // port 0 takes any free port; a port already taken throws.
    LoopbackRelay(RelayMode mode, std::string message, const TlsIdentity& tls, std::uint16_t port = 0);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    std::uint16_t port() const;
    std::string url() const;  // "ws://127.0.0.1:<port>/", or wss:// with TLS

    void set_mode(RelayMode mode, std::string message = {});
    // Stored events as compact JSON, oldest first.
    std::vector<std::string> events() const;
    // Raw text frames received, in order.
    std::vector<std::string> received() const;
    // Sends a text frame to every open connection.
    void push_to_all(const std::string& text);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace morvatel::testing
