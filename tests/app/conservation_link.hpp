// The connection between one of the conservation check's games and the
// server, misbehaving as real ones do. What the game sends waits here until
// the check's tick hands it on; the inputs, which QUIC carries as datagrams,
// can be lost, doubled, held back or overtaken by later ones, while the
// game's other words (join, leave) keep their order as a stream does. Every
// choice is made by the caller's seeded draw and counted in ticks, never by
// the clock. What the server sends comes as it was sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include "net/protocol.hpp"
#include "net/transport.hpp"

namespace morvatel::conservation {

// What happens to one input on its way.
struct Fault {
    bool drop = false;
    bool duplicate = false;   // a second copy arrives `delay` ticks after the first
    std::uint64_t delay = 0;  // ticks held back
    bool overtaken = false;   // inputs sent after it do not wait behind it
};

class Link {
public:
    explicit Link(ChannelClientTransport wire) : wire_(std::move(wire)) {}

    // Faults for the next inputs sent, in turn.
    std::deque<Fault> faults;
    // Inputs the faults touched so far.
    std::size_t dropped = 0, duplicated = 0, delayed = 0, overtaken = 0;

    void send(Message m, std::uint64_t now) {
        now_ = now;
        const bool input = !m.empty() && m[0] == static_cast<std::uint8_t>(PacketType::Input);
        if (!input) return queue(std::move(m), now);
        const Fault f = faults.empty() ? Fault{} : faults.front();
        if (!faults.empty()) faults.pop_front();
        if (f.drop) return (void)++dropped;
        // An input waits behind those held back before it, unless they were overtaken.
        const std::uint64_t due = std::max(now + f.delay, f.overtaken ? now : in_order_);
        if (f.overtaken) ++overtaken;
        else in_order_ = due;
        if (f.delay > 0 && !f.overtaken) ++delayed;
        queue(m, due);
        if (f.duplicate) ++duplicated, queue(std::move(m), due + f.delay);
    }
    // Hands on what is due by `now`, in the order it falls due.
    void pump(std::uint64_t now) {
        now_ = now;
        std::stable_sort(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        while (!waiting_.empty() && waiting_.front().first <= now) {
            wire_.send_to_server(waiting_.front().second);
            waiting_.pop_front();
        }
    }
    bool idle() const { return waiting_.empty(); }
    std::optional<Message> recv() { return wire_.try_recv_from_server(); }
    // The join's handshake goes straight through: it comes before any play.
    ChannelClientTransport& wire() { return wire_; }

private:
    // What is due at once and waits behind nothing goes at once, as on a
    // connection that behaves.
    void queue(Message m, std::uint64_t due) {
        if (due <= now_ && waiting_.empty()) return wire_.send_to_server(m);
        waiting_.emplace_back(due, std::move(m));
    }

    ChannelClientTransport wire_;
    std::deque<std::pair<std::uint64_t, Message>> waiting_;
    std::uint64_t in_order_ = 0;
    std::uint64_t now_ = 0;
};

// The server's end of the same connection. The network takes what the
// server sends as it is sent, whether or not the game reads it: a game gone
// silent does not hold the server's words back in its queue.
class FarEnd final : public ServerTransport {
public:
    explicit FarEnd(std::unique_ptr<ServerTransport> inner) : inner_(std::move(inner)) {}
    void send_to_client(std::span<const std::uint8_t> message) override { inner_->send_to_client(message); }
    void give_to_client(Message message) override { inner_->give_to_client(std::move(message)); }
    std::optional<Message> try_recv_from_client() override { return inner_->try_recv_from_client(); }
    SendCounts send_counts() const override {
        const SendCounts c = inner_->send_counts();
        return {c.given, c.given};
    }

private:
    std::unique_ptr<ServerTransport> inner_;
};

}  // namespace morvatel::conservation
