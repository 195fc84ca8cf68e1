// The connection between one of the conservation check's games and the
// server, misbehaving as real ones do. What the game sends waits here until
// the check's tick hands it on. Over QUIC what may be lost travels as
// datagrams (inputs without edits, pings), which can be lost, doubled, held
// back or overtaken by later ones; the rest (the join, inputs with edits, the
// goodbye) is a stream: never lost or doubled, held back only as a whole and
// in order, and overtaken by datagrams sent after it. Over WebSocket
// everything is the stream. Every choice is made by the caller's seeded draw
// and counted in ticks, never by the clock. What the server sends comes in
// order, though a read may end partway through what it sent in a tick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/channel.hpp"
#include "net/protocol.hpp"
#include "net/quic_transport.hpp"
#include "net/transport.hpp"

namespace morvatel::conservation {

// What happens to one message on its way.
struct Fault {
    bool drop = false;
    bool duplicate = false;   // a second copy arrives `delay` ticks after the first
    std::uint64_t delay = 0;  // ticks held back
    bool overtaken = false;   // datagrams sent after it do not wait behind it
    // A peer that sends the same bytes again this many ticks later, stream or not.
    std::uint64_t replay = 0;
    // A peer that replays: the stream's message goes at once and comes a
    // second time `delay` ticks later, ahead of what is sent after it.
    bool replayed = false;
};

// The game's end: the game's own client sends and reads through it.
class Link final : public ClientTransport {
public:
    Link(Sender<Message> to_server, Receiver<Message> from_server, const std::uint64_t* clock, bool datagrams)
        : to_server_(std::move(to_server)), from_server_(std::move(from_server)), clock_(clock),
          datagrams_(datagrams) {}

    // Faults for the next inputs sent, in turn.
    std::deque<Fault> faults;
    // Inputs the faults touched so far.
    std::size_t dropped = 0, duplicated = 0, delayed = 0, overtaken = 0, replayed = 0;

    void send_to_server(std::span<const std::uint8_t> bytes) override {
        Message m(bytes.begin(), bytes.end());
        const std::uint64_t now = *clock_;
        const bool input = !m.empty() && m[0] == static_cast<std::uint8_t>(PacketType::Input);
        Fault f{};
        if (input && !faults.empty()) f = faults.front(), faults.pop_front();
        if (f.replay > 0) ++replayed, waiting_.emplace_back(now + f.replay, m);
        if (input && f.replayed) {
            const std::uint64_t first = std::max(now, stream_);
            ++duplicated;
            queue(m, first);
            return queue(std::move(m), first + f.delay);
        }
        if (!datagrams_ || !quic_message_may_drop(m)) {
            // The stream: whole, once, in order.
            const std::uint64_t due = std::max(now + f.delay, stream_);
            if (due > now) ++delayed;
            stream_ = due;
            if (f.overtaken) ++overtaken;
            return queue(std::move(m), due);
        }
        if (f.drop) return (void)++dropped;
        // A datagram waits behind those held back before it, unless they were overtaken.
        const std::uint64_t due = std::max(now + f.delay, f.overtaken ? now : in_order_);
        if (f.overtaken) ++overtaken;
        else in_order_ = due;
        if (f.delay > 0 && !f.overtaken) ++delayed;
        queue(m, due);
        if (f.duplicate) ++duplicated, queue(std::move(m), due + f.delay);
    }
    std::optional<Message> try_recv_from_server() override {
        if (budget_ && *budget_ == 0) return std::nullopt;
        auto m = from_server_.try_recv();
        if (m && budget_) --*budget_;
        if (m && reading_ && end_at_grants && !m->empty() && (*m)[0] == static_cast<std::uint8_t>(PacketType::InventoryGrant))
            budget_ = 0;
        if (m && on_read) on_read(*m);
        return m;
    }
    // Told every message the game reads, as it reads it.
    std::function<void(const Message&)> on_read;
    // The server let the connection go, and all it sent before was read: a
    // read cut short has not reached the end yet.
    bool ended() const override { return !(reading_ && (budget_ || end_at_grants)) && !from_server_.senders_alive(); }
    // A read that ends partway through what the server sent, as a stream's
    // read ends wherever the bytes that arrived so far end: at most `cut`
    // messages reach `read`, the rest the next read.
    template <class Read>
    void read_cut(std::optional<std::size_t> cut, Read&& read) {
        budget_ = cut;
        reading_ = true;
        read();
        budget_.reset();
        reading_ = false;
    }
    // Reads end right after each thing the server hands over.
    bool end_at_grants = false;

    // Hands on what is due by `now`, in the order it falls due.
    void pump(std::uint64_t now) {
        std::stable_sort(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        while (!waiting_.empty() && waiting_.front().first <= now) {
            to_server_.send(std::move(waiting_.front().second));
            waiting_.pop_front();
        }
    }
    bool idle() const { return waiting_.empty(); }

private:
    // What is due at once and waits behind nothing goes at once, as on a
    // connection that behaves.
    void queue(Message m, std::uint64_t due) {
        if (due <= *clock_ && waiting_.empty()) return (void)to_server_.send(std::move(m));
        waiting_.emplace_back(due, std::move(m));
    }

    Sender<Message> to_server_;
    Receiver<Message> from_server_;
    const std::uint64_t* clock_;
    bool datagrams_;
    std::deque<std::pair<std::uint64_t, Message>> waiting_;
    std::uint64_t in_order_ = 0, stream_ = 0;
    std::optional<std::size_t> budget_;
    bool reading_ = false;
};

// The server's end of the same connection: its send queue, which the network
// takes from while what is on the way and not yet read stays within a slow
// link's window. A game that reads nothing (hung, deaf, killed) backs the
// queue up, and the server sees it there, as it would over QUIC or WebSocket.
// The network takes the rest before the connection closes.
inline constexpr std::size_t NETWORK_WINDOW = 4 << 10;
// Messages that waited in a server's send queue, in all: the check's figure.
inline std::size_t waited_in_send_queue = 0;
class FarEnd final : public ServerTransport {
public:
    explicit FarEnd(std::unique_ptr<ServerTransport> inner) : inner_(std::move(inner)) {}
    ~FarEnd() override {
        while (!queue_.empty()) inner_->give_to_client(std::move(queue_.front())), queue_.pop_front();
    }
    void send_to_client(std::span<const std::uint8_t> message) override {
        give_to_client(Message(message.begin(), message.end()));
    }
    void give_to_client(Message message) override {
        if (on_send) on_send(message);
        queue_.push_back(std::move(message));
        ++given_;
        pump();
        waited_in_send_queue += !queue_.empty();
    }
    // Told every message the server sends, as it sends it.
    std::function<void(std::span<const std::uint8_t>)> on_send;
    std::optional<Message> try_recv_from_client() override {
        pump();
        return inner_->try_recv_from_client();
    }
    SendCounts send_counts() const override { return {given_, taken_}; }

private:
    // What the game read left the window; the network takes what fits.
    void pump() {
        for (const std::uint64_t read = inner_->send_counts().taken; read_ < read; ++read_)
            on_the_way_ -= sizes_.front(), sizes_.pop_front();
        while (!queue_.empty() && on_the_way_ < NETWORK_WINDOW) {
            sizes_.push_back(queue_.front().size());
            on_the_way_ += queue_.front().size();
            inner_->give_to_client(std::move(queue_.front()));
            queue_.pop_front();
            ++taken_;
        }
    }

    std::unique_ptr<ServerTransport> inner_;
    std::deque<Message> queue_;
    std::deque<std::size_t> sizes_;  // of what the network took and the game has not read
    std::size_t on_the_way_ = 0;
    std::uint64_t given_ = 0, taken_ = 0, read_ = 0;
};

}  // namespace morvatel::conservation
