/*
 * Accepts WebSocket clients on a loopback port and plays the relay's side of the Nostr protocol to
 * them. One background thread runs the io_context; connections, subscriptions and write queues are
 * touched only there, and the test reaches them by posting work. An accepted socket becomes a
 * session, which upgrades, then reads one frame at a time and lets the current mode shape the
 * reply. Verified events are offered to the subscriptions of the open sessions. Mode, message,
 * stored events and received frames are shared with the test under a mutex.
 */
#include "nostr/support/loopback_relay.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "nostr/event.hpp"

namespace morvatel::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

// What the relay needs of a connection, plain or TLS.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void start() = 0;
    virtual void send(std::string text) = 0;
    virtual void drop() = 0;
    std::map<std::string, json> subs;
};

}  // namespace

struct LoopbackRelay::State {
    // Declared first so that it is destroyed last: the acceptor and the sessions' sockets need a
    // live io_context when they go.
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mu;  // guards the fields below; the io thread and the test both read them
    RelayMode mode = RelayMode::Normal;
    std::string message;
    std::vector<json> stored;
    std::vector<std::string> received;

    // Owns the sessions. One with no pending operation is kept alive by this set alone.
    std::set<std::shared_ptr<SessionBase>> sessions;  // io thread only
    std::optional<net::ssl::context> tls;
};

namespace {

// Fields of a filter are ANDed and the values in a list are ORed; an absent field matches. So
// {"kinds":[1,4]} takes a kind 4 event from any author, while {"kinds":[]} takes nothing. The
// event must carry the fields read here, since operator[] on a const json does not create them;
// both callers pass events that went through verification.
bool matches(const json& filter, const json& event) {
    if (!filter.is_object()) return false;
    auto in_list = [&](const char* key, const json& value) {
        auto it = filter.find(key);
        if (it == filter.end()) return true;
        if (!it->is_array()) return false;
        for (const auto& v : *it)
            if (v == value) return true;
        return false;
    };
    if (!in_list("ids", event["id"]) || !in_list("authors", event["pubkey"]) || !in_list("kinds", event["kind"]))
        return false;
    // One shared value is enough: a filter list [A,B] matches an event whose "p" tags name B and
    // C. Tags too short to hold a value are passed over.
    if (auto it = filter.find("#p"); it != filter.end()) {
        if (!it->is_array()) return false;
        bool hit = false;
        for (const auto& tag : event["tags"])
            if (tag.is_array() && tag.size() >= 2 && tag[0] == "p")
                for (const auto& v : *it) hit = hit || v == tag[1];
        if (!hit) return false;
    }
    // Both bounds are inclusive: since 100 accepts created_at 100 and refuses 99. A bound that is
    // not a number is ignored.
    if (auto it = filter.find("since"); it != filter.end() && it->is_number() && event["created_at"] < *it) return false;
    if (auto it = filter.find("until"); it != filter.end() && it->is_number() && event["created_at"] > *it) return false;
    return true;
}

template <class Next>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Next>> {
public:
    Session(tcp::socket socket, LoopbackRelay::State& st) requires std::is_same_v<Next, beast::tcp_stream>
        : ws_(std::move(socket)), st_(st) {}
    // Dereferences st.tls, so the context must exist already; accept_next picks this type only
    // when it does.
    Session(tcp::socket socket, LoopbackRelay::State& st) requires(!std::is_same_v<Next, beast::tcp_stream>)
        : ws_(std::move(socket), *st.tls), st_(st) {}

    void start() override {
        {
            std::lock_guard lock(st_.mu);
            // The mode is looked at once, when the connection arrives. A later set_mode does not
            // wake a connection parked here.
            if (st_.mode == RelayMode::NeverUpgrade) return;  // the socket stays open in `sessions`
        }
        if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
            accept();
        } else {
            // The TLS handshake has to finish before the HTTP upgrade can be read. The handler's
            // copy of self keeps the session alive until it runs, even if drop() has taken it out
            // of the set meanwhile.
            ws_.next_layer().async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec) return self->drop();
                self->accept();
            });
        }
    }

    void accept() {
        ws_.async_accept([self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return self->drop();
            self->read();
        });
    }

    // Call on the io thread. Beast allows one outstanding write per stream, so only the send that
    // finds the queue empty starts one. After three sends in a row the first is in flight and the
    // write handler sends the other two in order.
    void send(std::string text) override {
        queue_.push_back(std::move(text));
        if (queue_.size() == 1) write_next();
    }

    // May run more than once for a session: closing the socket fails its pending operations, and
    // their handlers call this again. The repeated close reports into an ignored error and the
    // repeated erase finds nothing.
    void drop() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        st_.sessions.erase(this->shared_from_this());
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->drop();
            std::string text = beast::buffers_to_string(self->buffer_.data());
            // async_read appends to the buffer, so without this the next frame would arrive glued
            // to the last one.
            self->buffer_.clear();
            if (!self->handle(text)) return;
            self->read();
        });
    }

    void write_next() {
        ws_.text(true);
        // net::buffer does not copy, so the string stays at the front until the write completes.
        // Pushing to the back of a deque leaves references to its elements valid.
        ws_.async_write(net::buffer(queue_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->drop();
            self->queue_.pop_front();
            if (!self->queue_.empty()) self->write_next();
        });
    }

    // False when the connection was dropped.
    bool handle(const std::string& text) {
        // Copied under the lock so that one frame is handled under one mode. The lock is released
        // before on_event, which takes the same non-recursive mutex.
        RelayMode mode;
        std::string message;
        {
            std::lock_guard lock(st_.mu);
            st_.received.push_back(text);
            mode = st_.mode;
            message = st_.message;
        }
        json frame = json::parse(text, nullptr, false);
        if (!frame.is_array() || frame.empty() || !frame[0].is_string()) {
            send(json::array({"NOTICE", "could not parse"}).dump());
            return true;
        }
        const std::string verb = frame[0];
        if (verb == "EVENT" && frame.size() >= 2) return on_event(frame[1], mode, message);
        if (verb == "REQ" && frame.size() >= 2 && frame[1].is_string()) {
            std::string id = frame[1];
            json filters = json::array();
            for (std::size_t i = 2; i < frame.size(); ++i) filters.push_back(frame[i]);
            std::vector<json> stored;
            {
                std::lock_guard lock(st_.mu);
                stored = st_.stored;
            }
            // Events go out oldest first, and the break sends each one once even if several
            // filters match. A REQ without filters matches nothing and gets just its EOSE.
            for (const auto& ev : stored)
                for (const auto& f : filters)
                    if (matches(f, ev)) {
                        send(json::array({"EVENT", id, ev}).dump());
                        break;
                    }
            if (mode != RelayMode::NoEose) send(json::array({"EOSE", id}).dump());
            // A repeated REQ with the same id replaces the old filters. No live event can slip in
            // between the replay and this line, because publishing is handled on this same thread.
            subs[id] = filters;
            return true;
        }
        if (verb == "CLOSE" && frame.size() >= 2 && frame[1].is_string()) subs.erase(frame[1].get<std::string>());
        return true;
    }

    // Modes that return here never reach verification or storage; those that break go on as a
    // normal publish. An id that is missing or not a string is echoed as an empty string.
    bool on_event(const json& ev, RelayMode mode, const std::string& message) {
        std::string id = ev.is_object() && ev.contains("id") && ev["id"].is_string() ? ev["id"].get<std::string>() : "";
        switch (mode) {
            case RelayMode::Silent: return true;
            case RelayMode::Close: drop(); return false;
            case RelayMode::Reject: send(json::array({"OK", id, false, message}).dump()); return true;
            case RelayMode::NoticeOnly: send(json::array({"NOTICE", message}).dump()); return true;
            case RelayMode::PingFirst: {
                beast::error_code ignored;
                // A synchronous ping is fine here: nothing else writes on this thread now.
                if (queue_.empty()) ws_.ping({}, ignored);
                break;
            }
            case RelayMode::OtherIdFirst: send(json::array({"OK", std::string(64, '0'), true, ""}).dump()); break;
            case RelayMode::NeverUpgrade:
            case RelayMode::NoEose:
            case RelayMode::Normal: break;
        }
        auto parsed = nostr::event_from_json(ev.dump());
        if (!parsed || !nostr::verify_event(*parsed)) {
            send(json::array({"OK", id, false, "invalid: bad id or signature"}).dump());
            return true;
        }
        // Ephemeral kinds are passed on, never kept.
        if (const auto kind = parsed->kind; kind < 20000 || kind >= 30000) {
            std::lock_guard lock(st_.mu);
            st_.stored.push_back(ev);
        }
        send(json::array({"OK", id, true, ""}).dump());
        // Works on a copy, which holds a reference to each session during the loop. The publisher
        // is included, and its OK is queued ahead of its own copy of the event. A client gets the
        // event once per matching subscription.
        auto sessions = st_.sessions;
        for (const auto& s : sessions)
            for (const auto& [sub, filters] : s->subs)
                for (const auto& f : filters)
                    if (matches(f, ev)) {
                        s->send(json::array({"EVENT", sub, ev}).dump());
                        break;
                    }
        return true;
    }

    websocket::stream<Next> ws_;
    LoopbackRelay::State& st_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
};

// Accepts one connection, then arms itself for the next. An error, such as the acceptor being
// closed by the destructor, ends the chain.
void accept_next(LoopbackRelay::State& st) {
    st.acceptor.async_accept([&st](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::shared_ptr<SessionBase> s;
        if (st.tls) s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), st);
        else s = std::make_shared<Session<beast::tcp_stream>>(std::move(socket), st);
        // Inserted before start(), because a session in NeverUpgrade mode starts no operation that
        // would hold a reference to it.
        st.sessions.insert(s);
        s->start();
        accept_next(st);
    });
}

}  // namespace

LoopbackRelay::LoopbackRelay(RelayMode mode, std::string message) : LoopbackRelay(mode, std::move(message), {}) {}

// Everything is set up before the thread starts, so no lock is needed here, and a failed bind
// throws while there is no thread to join. The socket is already listening when the constructor
// returns, so a client may connect at once.
LoopbackRelay::LoopbackRelay(RelayMode mode, std::string message, const TlsIdentity& tls, std::uint16_t port)
    : state_(std::make_shared<State>()) {
    state_->mode = mode;
    state_->message = std::move(message);
    if (!tls.cert_pem.empty()) {
        state_->tls.emplace(net::ssl::context::tls_server);
        state_->tls->use_certificate_chain(net::buffer(tls.cert_pem));
        state_->tls->use_private_key(net::buffer(tls.key_pem), net::ssl::context::pem);
    }
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
    state_->acceptor.open(ep.protocol());
    state_->acceptor.set_option(net::socket_base::reuse_address(true));
    state_->acceptor.bind(ep);
    state_->acceptor.listen();
    // With port 0 the system chooses, so the real number is read back after the bind.
    state_->port = state_->acceptor.local_endpoint().port();
    // Must come before run(), which returns at once when the io_context has no work.
    accept_next(*state_);
    state_->thread = std::thread([st = state_] { st->ioc.run(); });
}

// The shutdown is posted because sessions belong to the io thread. It walks a copy of the set
// since drop() erases from the original, and stop() makes run() return so that the join ends.
LoopbackRelay::~LoopbackRelay() {
    net::post(state_->ioc, [st = state_] {
        beast::error_code ignored;
        st->acceptor.close(ignored);
        auto sessions = st->sessions;
        for (const auto& s : sessions) s->drop();
        st->ioc.stop();
    });
    state_->thread.join();
}

std::uint16_t LoopbackRelay::port() const { return state_->port; }

std::string LoopbackRelay::url() const {
    return std::string(state_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(state_->port) + "/";
}

// Applies from the next frame handled, on open connections too. Leaving out the message clears the
// earlier one.
void LoopbackRelay::set_mode(RelayMode mode, std::string message) {
    std::lock_guard lock(state_->mu);
    state_->mode = mode;
    state_->message = std::move(message);
}

std::vector<std::string> LoopbackRelay::events() const {
    std::lock_guard lock(state_->mu);
    std::vector<std::string> out;
    for (const auto& e : state_->stored) out.push_back(e.dump());
    return out;
}

std::vector<std::string> LoopbackRelay::received() const {
    std::lock_guard lock(state_->mu);
    return state_->received;
}

void LoopbackRelay::push_to_all(const std::string& text) {
    net::post(state_->ioc, [st = state_, text] {
        // send() only queues or starts an asynchronous write, whose handler cannot run inside this
        // loop, so the set does not change while it is walked.
        for (const auto& s : st->sessions) s->send(text);
    });
}

}  // namespace morvatel::testing
