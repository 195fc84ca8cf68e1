// Game code talks to connections only through these two interfaces: whole
// messages in, whole messages out, never blocking and never reporting errors.
// A departure is learnt from a Leave message, not from the transport.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/channel.hpp"

namespace morvatel {

using Message = std::vector<std::uint8_t>;
// SHA-256 of a TLS certificate in its DER form.
using CertificateDigest = std::array<std::uint8_t, 32>;

class ClientTransport {
public:
    virtual ~ClientTransport() = default;
    virtual void send_to_server(std::span<const std::uint8_t> message) = 0;
    virtual std::optional<Message> try_recv_from_server() = 0;
    // The certificate the server presented, on carriers that see one.
    virtual std::optional<CertificateDigest> server_certificate() const { return std::nullopt; }
    // True once the carrier knows the connection is over for good.
    virtual bool ended() const { return false; }
};

class ServerTransport {
public:
    virtual ~ServerTransport() = default;
    virtual void send_to_client(std::span<const std::uint8_t> message) = 0;
    // The same for a message the caller is done with: carriers that queue
    // whole messages keep it as it is rather than copying it.
    virtual void give_to_client(Message message) { send_to_client(message); }
    virtual std::optional<Message> try_recv_from_client() = 0;
    // The peer's network address without its port, empty for in-process peers;
    // used to bound what one address may hold before joining.
    virtual std::string peer_address() const { return {}; }
    // The certificate this server presented on the connection, on carriers that have one.
    virtual std::optional<CertificateDigest> own_certificate() const { return std::nullopt; }
    // Messages given to send_to_client so far, and how many of them have left
    // this end's queue for the network or the reader: message n still waits
    // while taken < n. Carriers that cannot tell report nothing waiting.
    struct SendCounts {
        std::uint64_t given = 0;
        std::uint64_t taken = 0;
    };
    virtual SendCounts send_counts() const { return {}; }
    // Why the server lets the client go, for carriers whose close can carry a
    // reason (a WebSocket close frame); said before the transport is dropped.
    virtual void say_goodbye(std::string_view) {}
};

// The in-process carrier: the hosting game's own players use it, so they take
// the same message path as remote players.
class ChannelClientTransport final : public ClientTransport {
public:
    ChannelClientTransport(Sender<Message> to_server, Receiver<Message> from_server)
        : to_server_(std::move(to_server)), from_server_(std::move(from_server)) {}
    void send_to_server(std::span<const std::uint8_t> message) override {
        to_server_.send(Message(message.begin(), message.end()));
    }
    std::optional<Message> try_recv_from_server() override { return from_server_.try_recv(); }

private:
    Sender<Message> to_server_;
    Receiver<Message> from_server_;
};

class ChannelServerTransport final : public ServerTransport {
public:
    ChannelServerTransport(Sender<Message> to_client, Receiver<Message> from_client)
        : to_client_(std::move(to_client)), from_client_(std::move(from_client)) {}
    void send_to_client(std::span<const std::uint8_t> message) override {
        to_client_.send(Message(message.begin(), message.end()));
    }
    void give_to_client(Message message) override { to_client_.send(std::move(message)); }
    std::optional<Message> try_recv_from_client() override { return from_client_.try_recv(); }
    SendCounts send_counts() const override {
        auto [given, taken] = to_client_.given_and_taken();
        return {given, taken};
    }

private:
    Sender<Message> to_client_;
    Receiver<Message> from_client_;
};

struct ChannelPair {
    ChannelClientTransport client;
    std::unique_ptr<ServerTransport> server;
};

ChannelPair make_channel_pair();

}  // namespace morvatel
