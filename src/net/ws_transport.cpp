/*
 * Carries binary game messages over WebSockets, between game code whose calls do not wait for the
 * network and I/O threads that own the sockets. Each connection has a mutex-guarded Inbox and
 * Outbox: game code pushes to one and polls the other, and a successful push posts a wake that
 * makes the connection write one message at a time. The client side runs one bridge on a detached
 * thread, from name lookup to close. The server side runs a listener on two threads, bounds the
 * handshakes in progress and hands each finished connection to the game as a transport. Dropping a
 * transport ends its outbox, so queued messages are still sent before the socket closes.
 */
#include "net/ws_transport.hpp"

#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <pthread.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/log.hpp"
#include "net/protocol.hpp"

namespace morvatel {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

namespace {

auto logger() { return log::get("morvatel_engine::ws_transport"); }

// Writes a line a server-side connection caused, or counts it toward the
// kind's next summary: a stranger opening connections must not grow the log.
void connection_line(WsAcceptShared* totals, const char* kind, std::string text, bool warning = true) {
    // Held as an optional because the limiter may give nothing back, meaning the line was only
    // counted. Without totals the text is logged unthrottled.
    std::optional<std::string> line = std::move(text);
    if (totals) line = totals->connection_lines.line(kind, std::move(*line), std::chrono::steady_clock::now());
    if (!line) return;
    if (warning) logger()->warn("{}", *line);
    else logger()->info("{}", *line);
}

constexpr std::uint8_t LEAVE_BYTE = 20;
// A client must finish its opening handshake in this time or be dropped.
constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(5);
// A write to a client that is not taken off the wire in this time ends the
// connection: a client that stops reading holds no socket and no buffers.
constexpr auto WRITE_TIMEOUT = std::chrono::seconds(10);
// Once its slot has let go, a connection still gets this long to take what
// was already on its way (a kick's reason, say).
constexpr auto RELEASE_GRACE = std::chrono::seconds(1);
// A client whose messages fill the server's queue is read again after this.
constexpr auto INBOX_RETRY = std::chrono::milliseconds(5);
// Connecting a client has no limit of its own in the protocol; this keeps a
// dead address from holding a thread forever.
constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(30);
// Also the pace at which held-back connection lines are checked for a due summary, and so the
// longest a stop request normally waits to be noticed.
constexpr auto STOP_POLL = std::chrono::milliseconds(200);
// After a failed accept (out of descriptors, say) the waiting connection is
// still there: trying again at once would spin a core until one is freed.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

// Network side to game side. Bounded in count and bytes; the one leave message
// a connection produces is always let in.
class Inbox {
public:
    // Full means the message was not queued and the queue is unchanged. Gone means the game side
    // dropped its transport, so no later push can succeed.
    enum class Push { Ok, Full, Gone };

    Inbox(std::size_t max_count, std::size_t max_bytes) : max_count_(max_count), max_bytes_(max_bytes) {}

    // The message is taken by value and is lost on Full or Gone, so a caller that wants to retry
    // must pass a copy. The byte limit is inclusive: with a limit of 100 and 90 bytes queued, a
    // message of 10 is accepted and one of 11 is Full.
    Push push(Message m) {
        std::lock_guard lock(mutex_);
        if (consumer_gone_) return Push::Gone;
        if (queue_.size() >= max_count_ || bytes_ + m.size() > max_bytes_) return Push::Full;
        bytes_ += m.size();
        queue_.push_back(std::move(m));
        return Push::Ok;
    }
    // Skips the limits, so the queue may stand one message and one byte over them. The flag makes
    // repeated calls harmless, and because the leave goes to the back, the game first sees what
    // the peer sent before it.
    void push_leave() {
        std::lock_guard lock(mutex_);
        if (consumer_gone_ || leave_pushed_) return;
        leave_pushed_ = true;
        queue_.push_back(Message{LEAVE_BYTE});
        bytes_ += 1;
    }
    // Does not wait: an empty queue gives nullopt at once, which says nothing about whether the
    // connection still lives.
    std::optional<Message> pop() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        Message m = std::move(queue_.front());
        queue_.pop_front();
        bytes_ -= m.size();
        return m;
    }
    // Frees the queued messages right away, and makes later pushes return Gone instead of filling
    // a queue that nobody empties.
    void consumer_dropped() {
        std::lock_guard lock(mutex_);
        consumer_gone_ = true;
        queue_.clear();
        bytes_ = 0;
    }

private:
    std::mutex mutex_;
    std::deque<Message> queue_;
    std::size_t bytes_ = 0;
    std::size_t max_count_, max_bytes_;
    bool consumer_gone_ = false;
    bool leave_pushed_ = false;
};

// Game side to network side. The server's are bounded: past the bound the
// queue dies and the connection is closed, never grown.
class Outbox {
public:
    // Empty means more may come later; Ended is final, because neither flag behind it is ever
    // cleared.
    enum class Take { Message, Empty, Ended };
    enum class Push { Ok, Full, Gone };

    // Call this before the first push. Bytes queued while totals_ was still null would later be
    // subtracted from a shared counter they were never added to.
    void bound(std::size_t max_count, std::size_t max_bytes, WsAcceptShared* totals) {
        std::lock_guard lock(mutex_);
        max_count_ = max_count;
        max_bytes_ = max_bytes;
        totals_ = totals;
    }
    // Overflow is final here, unlike in Inbox: everything queued is dropped and the queue is dead.
    // Full is therefore returned at most once and later pushes give Gone, so the caller reports
    // the overflow a single time.
    Push push(Message m) {
        std::lock_guard lock(mutex_);
        if (dead_ || ended_) return Push::Gone;
        if (queue_.size() >= max_count_ || bytes_ + m.size() > max_bytes_) {
            drop_all();
            dead_ = true;
            return Push::Full;
        }
        account(static_cast<std::ptrdiff_t>(m.size()));
        queue_.push_back(std::move(m));
        ++given_;
        return Push::Ok;
    }
    // The queue is looked at before the flags, so messages pushed before end() still come out and
    // Ended follows the last one. After a kill the queue is empty, so Ended comes at once.
    Take take(Message& out) {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            ++taken_;
            account(-static_cast<std::ptrdiff_t>(out.size()));
            return Take::Message;
        }
        return ended_ || dead_ ? Take::Ended : Take::Empty;
    }
    // Refuses new messages but keeps the queued ones for the writer. The caller has to wake the
    // connection afterwards, or an idle writer would not notice.
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    // For a connection that is lost: what is queued can no longer be delivered, so it is thrown
    // away and its bytes are given back to the shared total.
    void kill() {
        std::lock_guard lock(mutex_);
        dead_ = true;
        drop_all();
    }
    // Gives back bytes still queued, which would otherwise stay in the server-wide total after the
    // connection is gone. No lock is needed, since nobody else can hold the object any more.
    ~Outbox() { drop_all(); }
    bool dead() const {
        std::lock_guard lock(mutex_);
        return dead_;
    }
    // Both numbers are read under one lock, so their difference is the count of messages still
    // queued. Dropped messages count as taken, which makes the difference zero after a kill.
    std::pair<std::uint64_t, std::uint64_t> given_and_taken() const {
        std::lock_guard lock(mutex_);
        return {given_, taken_};
    }

private:
    // The caller holds the mutex. A negative delta relies on unsigned wraparound: with 100 bytes
    // in total, adding -40 cast to size_t wraps around to 60, both in the atomic and in the local
    // copy.
    void account(std::ptrdiff_t delta) {
        bytes_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes_) + delta);
        if (!totals_) return;
        std::size_t now = totals_->queued_bytes.fetch_add(static_cast<std::size_t>(delta)) + static_cast<std::size_t>(delta);
        std::size_t peak = totals_->queued_bytes_peak.load();
        // A failed exchange reloads peak, so the loop ends either when this value is stored or
        // when another connection has already recorded one at least as high.
        while (now > peak && !totals_->queued_bytes_peak.compare_exchange_weak(peak, now)) {
        }
    }
    // Expects the mutex to be held, except in the destructor. The shared total is reduced before
    // bytes_ is zeroed, and a second call subtracts nothing.
    void drop_all() {
        if (totals_ && bytes_ > 0) totals_->queued_bytes.fetch_sub(bytes_);
        bytes_ = 0;
        queue_.clear();
        taken_ = given_;
    }

    mutable std::mutex mutex_;
    std::deque<Message> queue_;
    std::size_t bytes_ = 0;
    std::uint64_t given_ = 0, taken_ = 0;
    std::size_t max_count_ = SIZE_MAX, max_bytes_ = SIZE_MAX;
    WsAcceptShared* totals_ = nullptr;  // outlives every connection: held by the accept loop
    bool ended_ = false;
    bool dead_ = false;
};

// Empties the buffer after copying. The next read appends to it, so leftover bytes would become
// the start of the following message.
Message copy_payload(beast::flat_buffer& buffer) {
    auto data = buffer.data();
    Message m(net::buffers_begin(data), net::buffers_end(data));
    buffer.consume(buffer.size());
    return m;
}

// A close frame's reason holds 123 bytes of UTF-8: a longer one is cut at a
// character's start.
std::string close_reason_text(std::string_view reason) {
    constexpr std::size_t MAX = 123;
    if (reason.size() <= MAX) return std::string(reason);
    // Reading reason[123] is in range because the text is longer than that. If a three-byte
    // character fills bytes 122 to 124, byte 123 is a continuation byte, so end steps back to 122
    // and the whole character is left out.
    std::size_t end = MAX;
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
    return std::string(reason.substr(0, end));
}

}  // namespace

namespace ws_detail {

// Whatever the game-side transport needs to reach its connection. The io
// context is shared so that a late send never posts into a destroyed one.
struct Pumpable {
    // Erases the connection's type, so that the shared state can reach a plain or TLS client
    // bridge, or a server connection, in the same way. The calls are posted to the thread or
    // strand that runs the connection, not made from the game's thread.
    virtual ~Pumpable() = default;
    virtual void pump() = 0;
    virtual void close_now() {}
    virtual void released() {}
};

// Owned jointly by the game's transport and the bridge, so either may go first. The link back to
// the bridge is weak: a strong one would form a cycle, since the bridge holds this object.
struct ClientShared {
    std::shared_ptr<net::io_context> ioc;
    Inbox inbox{WS_CLIENT_QUEUE_MESSAGES, WS_CLIENT_QUEUE_BYTES};
    Outbox outbox;
    std::mutex bridge_mutex;
    std::weak_ptr<Pumpable> bridge;

    // May be called from the game's thread. The weak pointer is copied under the lock because the
    // network thread sets it, and the pump itself is posted so that it runs where the bridge's
    // unlocked flags live. A wake before the bridge exists does nothing, which is harmless because
    // opening the socket pumps anyway.
    void wake() {
        std::weak_ptr<Pumpable> target;
        {
            std::lock_guard lock(bridge_mutex);
            target = bridge;
        }
        net::post(*ioc, [target] {
            if (auto b = target.lock()) b->pump();
        });
    }
};

// The connection owns this object and this object points back weakly, so the two do not keep each
// other alive. Everything the wake functions read is set before a transport is made from it, which
// is why they take no lock.
struct ServerShared {
    std::shared_ptr<WsAcceptShared> totals;  // keeps the counters alive for the outbox
    std::shared_ptr<net::io_context> ioc;
    std::string peer_address;
    Inbox inbox{WS_SERVER_QUEUE_MESSAGES, WS_SERVER_QUEUE_BYTES};
    Outbox outbox;
    std::weak_ptr<Pumpable> conn;
    // Work posted here runs in turn with the connection's own handlers, although two threads run
    // the io context.
    net::any_io_executor strand;  // the connection's strand
    std::mutex goodbye_mutex;
    std::string goodbye;  // the close frame's reason, set before the outbox ends

    void wake() {
        std::weak_ptr<Pumpable> target = conn;
        net::post(strand, [target] {
            if (auto c = target.lock()) c->pump();
        });
    }
    void close() {
        std::weak_ptr<Pumpable> target = conn;
        net::post(strand, [target] {
            if (auto c = target.lock()) c->close_now();
        });
    }
    void release() {
        std::weak_ptr<Pumpable> target = conn;
        net::post(strand, [target] {
            if (auto c = target.lock()) c->released();
        });
    }
};

}  // namespace ws_detail

// ---- client ---------------------------------------------------------------------

WebSocketClientTransport::WebSocketClientTransport(std::shared_ptr<ws_detail::ClientShared> shared)
    : shared_(std::move(shared)) {}

// Does not wait for the network thread. The outbox has to end before the wake, so that the pump it
// causes finds either a message or the end.
WebSocketClientTransport::~WebSocketClientTransport() {
    // The bridge still sends what was queued (the leave message among it), then ends.
    shared_->inbox.consumer_dropped();
    shared_->outbox.end();
    shared_->wake();
}

// The client's outbox keeps its default limits, which are practically unbounded, so a push is
// refused once the bridge has failed or closed. The message is then dropped without a word;
// ended() tells the caller.
void WebSocketClientTransport::send_to_server(std::span<const std::uint8_t> message) {
    if (shared_->outbox.push(Message(message.begin(), message.end())) == Outbox::Push::Ok) shared_->wake();
}

std::optional<Message> WebSocketClientTransport::try_recv_from_server() { return shared_->inbox.pop(); }

// The bridge kills the outbox when the connection closes or fails.
bool WebSocketClientTransport::ended() const { return shared_->outbox.dead(); }

namespace {

// Host is the bare name or address used for lookup and certificate checks, while host_header keeps
// the brackets and port as they were typed.
struct WsAddress {
    bool tls = false;
    std::string host;
    std::string port;
    std::string path;
    std::string host_header;
};

Result<WsAddress> parse_ws_address(const std::string& address) {
    WsAddress a;
    std::string_view rest = address;
    if (rest.starts_with("ws://")) {
        rest.remove_prefix(5);
    } else if (rest.starts_with("wss://")) {
        a.tls = true;
        rest.remove_prefix(6);
    } else {
        return fail("address", "scheme must be ws or wss");
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    a.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (authority.empty()) return fail("address", "missing host");
    a.host_header = std::string(authority);
    std::string_view host = authority;
    std::string_view port;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("address", "unclosed IPv6 bracket");
        // Brackets are removed because the resolver wants the bare address. In "[::1]:9000" the
        // closing bracket is at index 4, so three characters are taken from index 1.
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return fail("address", "junk after IPv6 address");
            port = authority.substr(close + 2);
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("address", "missing host");
    a.host = std::string(host);
    a.port = port.empty() ? (a.tls ? "443" : "80") : std::string(port);
    return a;
}

// One client connection, over either a plain or a TLS stream. A single thread runs all its
// handlers, so the flags need no lock. Each pending operation holds a shared pointer to the
// bridge, which keeps it alive until the last handler has run.
template <class Stream>
class ClientBridge : public ws_detail::Pumpable, public std::enable_shared_from_this<ClientBridge<Stream>> {
public:
    ClientBridge(std::shared_ptr<ws_detail::ClientShared> shared, std::string address_text, WsAddress address,
                 std::unique_ptr<ssl::context> tls)
        : shared_(std::move(shared)),
          address_text_(std::move(address_text)),
          address_(std::move(address)),
          tls_(std::move(tls)),
          resolver_(*shared_->ioc),
          ws_(make_stream()) {}

    // Cannot be called from the constructor, because shared_from_this needs an owning shared_ptr
    // to exist already.
    void start() {
        auto self = this->shared_from_this();
        resolver_.async_resolve(address_.host, address_.port,
                                [self](beast::error_code ec, tcp::resolver::results_type results) {
                                    if (ec) return self->failed(ec.message());
                                    self->on_resolved(results);
                                });
    }

    // Sends one message and calls itself from the write's completion until the outbox is empty.
    // The stream allows one message write at a time, so a wake during a write returns here and its
    // message is picked up by that completion.
    void pump() override {
        if (!open_ || writing_) return;
        Message m;
        switch (shared_->outbox.take(m)) {
            case Outbox::Take::Empty:
                return;
            case Outbox::Take::Ended:
                return finish();
            case Outbox::Take::Message:
                break;
        }
        // Kept in a member because the write refers to these bytes until it completes; a local
        // would be gone when this function returns.
        current_ = std::move(m);
        writing_ = true;
        ws_.binary(true);
        auto self = this->shared_from_this();
        ws_.async_write(net::buffer(current_), [self](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->finish();
            self->pump();
        });
    }

private:
    // Runs while members are being initialised and uses shared_ and tls_, so both must stay
    // declared before ws_. The TLS branch dereferences the context, which must not be null there.
    Stream make_stream() {
        if constexpr (std::is_same_v<Stream, websocket::stream<beast::ssl_stream<beast::tcp_stream>>>) {
            return Stream(*shared_->ioc, *tls_);
        } else {
            return Stream(*shared_->ioc);
        }
    }

    void on_resolved(const tcp::resolver::results_type& results) {
        auto self = this->shared_from_this();
        // This one deadline is left running through the TLS and WebSocket handshakes and is lifted
        // once the connection opens, so all three share the 30 seconds. The name lookup before it
        // is not covered.
        beast::get_lowest_layer(ws_).expires_after(CONNECT_TIMEOUT);
        beast::get_lowest_layer(ws_).async_connect(
            results, [self](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->failed(ec.message());
                self->on_connected();
            });
    }

    void on_connected() {
        auto self = this->shared_from_this();
        if constexpr (std::is_same_v<Stream, websocket::stream<beast::ssl_stream<beast::tcp_stream>>>) {
            auto& tls_stream = ws_.next_layer();
            // Sent in the TLS hello so that a host serving several names can pick the right
            // certificate. The callback set below then checks that the certificate is for this
            // same host.
            if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), address_.host.c_str()))
                return failed("could not set the TLS server name");
            tls_stream.set_verify_mode(ssl::verify_peer);
            tls_stream.set_verify_callback(ssl::host_name_verification(address_.host));
            tls_stream.async_handshake(ssl::stream_base::client, [self](beast::error_code ec) {
                if (ec) return self->failed(ec.message());
                self->ws_handshake();
            });
        } else {
            ws_handshake();
        }
    }

    void ws_handshake() {
        auto self = this->shared_from_this();
        ws_.async_handshake(address_.host_header, address_.path, [self](beast::error_code ec) {
            if (ec) return self->failed(ec.message());
            self->on_open();
        });
    }

    // The connection becomes usable here. open_ must be set before pump(), which otherwise returns
    // at once and leaves messages queued during connecting until the next send.
    void on_open() {
        beast::get_lowest_layer(ws_).expires_never();
        ws_.read_message_max(1 + CLIENT_MESSAGE_BODY_LIMIT);
        open_ = true;
        logger()->info("Connected to server at {}", address_text_);
        read();
        pump();
    }

    // The next read starts after the current message has been dealt with, so there is one read at
    // a time and buffer_ has a single user.
    void read() {
        auto self = this->shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->finish();
            if (!self->ws_.got_binary()) {
                // Messages that are not binary are ignored, but their bytes must still be removed
                // or they would be joined to the next message.
                self->buffer_.consume(self->buffer_.size());
                return self->read();
            }
            // A closed incoming queue only means nobody reads; the bridge goes on.
            if (self->shared_->inbox.push(copy_payload(self->buffer_)) == Inbox::Push::Full) {
                logger()->warn("WebSocket client queue overflowed; closing");
                return self->finish();
            }
            self->read();
        });
    }

    // For errors before the connection is open. Killing the outbox is what makes the transport's
    // ended() true, so the game learns of it by polling.
    void failed(const std::string& cause) {
        logger()->error("WebSocket connect to {} failed: {}", address_text_, cause);
        shared_->outbox.kill();
        close_socket();
    }

    // Reached from the read, the write and the pump. Closing the socket makes the other pending
    // operation fail and call this again, so the flag lets the first call do the work and the rest
    // return.
    void finish() {
        if (finished_) return;
        finished_ = true;
        open_ = false;
        shared_->outbox.kill();
        logger()->info("WebSocket client bridge closed");
        close_socket();
    }

    void close_socket() {
        // Shutdown may fail on a socket that did not connect or is already down; the error is
        // ignored, as the close follows anyway.
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close();
    }

    std::shared_ptr<ws_detail::ClientShared> shared_;
    std::string address_text_;
    WsAddress address_;
    std::unique_ptr<ssl::context> tls_;
    tcp::resolver resolver_;
    Stream ws_;
    beast::flat_buffer buffer_;
    Message current_;
    bool open_ = false;
    bool writing_ = false;
    bool finished_ = false;
};

// Body of the client thread; returns when the connection is over. A bad address is reported in the
// same way as a failed connect, by killing the outbox.
void run_client_bridge(std::shared_ptr<ws_detail::ClientShared> shared, std::string address_text) {
    auto parsed = parse_ws_address(address_text);
    if (!parsed) {
        logger()->error("WebSocket connect to {} failed: {}", address_text, parsed.error());
        shared->outbox.kill();
        return;
    }
    std::shared_ptr<ws_detail::Pumpable> bridge;
    if (parsed->tls) {
        auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
        ctx->set_default_verify_paths();
        ctx->set_verify_mode(ssl::verify_peer);
        auto b = std::make_shared<ClientBridge<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>>(
            shared, address_text, *parsed, std::move(ctx));
        b->start();
        bridge = b;
    } else {
        auto b = std::make_shared<ClientBridge<websocket::stream<beast::tcp_stream>>>(shared, address_text,
                                                                                     *parsed, nullptr);
        b->start();
        bridge = b;
    }
    {
        // Nothing has missed this link: the operations started above cannot run their handlers
        // until run() is called below.
        std::lock_guard lock(shared->bridge_mutex);
        shared->bridge = bridge;
    }
    // Messages queued before the bridge existed are picked up once the socket opens.
    bridge.reset();
    // Blocks until no operation is pending. The local pointer was released first, so the bridge is
    // kept alive by its own handlers.
    shared->ioc->run();
}

}  // namespace

// Returns before anything is connected, so success means the thread started. A malformed address
// or an unreachable server shows up later through ended(), and messages may be queued meanwhile.
Result<std::unique_ptr<WebSocketClientTransport>> connect_ws(const std::string& address) {
    auto shared = std::make_shared<ws_detail::ClientShared>();
    shared->ioc = std::make_shared<net::io_context>(1);
    std::thread thread;
    try {
        thread = std::thread([shared, address] {
            pthread_setname_np(pthread_self(), "ws-client");
            run_client_bridge(shared, address);
        });
    } catch (const std::system_error& e) {
        return fail("Failed to spawn ws client thread", e.what());
    }
    // Nobody joins the thread, so dropping the transport does not block. The thread's own copy of
    // the shared state keeps the queues and io context valid until it finishes.
    thread.detach();
    return std::make_unique<WebSocketClientTransport>(std::move(shared));
}

// ---- server ---------------------------------------------------------------------

WebSocketServerTransport::WebSocketServerTransport(std::shared_ptr<ws_detail::ServerShared> shared)
    : shared_(std::move(shared)) {}

// Hands the connection over to its own strand and returns at once. The outbox ends before release
// is posted, so the pump that release causes can see the end and start the close.
WebSocketServerTransport::~WebSocketServerTransport() {
    // The writer flushes what is queued, then closes the socket; a write the
    // client does not take soon is cut short.
    shared_->inbox.consumer_dropped();
    shared_->outbox.end();
    shared_->release();
}

void WebSocketServerTransport::send_to_client(std::span<const std::uint8_t> message) {
    give_to_client(Message(message.begin(), message.end()));
}

// The caller gets no result: a message for a closed or overflowed connection is dropped. Full has
// already emptied and killed the outbox, so what remains is to close the socket, which is posted
// to the strand.
void WebSocketServerTransport::give_to_client(Message message) {
    switch (shared_->outbox.push(std::move(message))) {
        case Outbox::Push::Ok:
            return shared_->wake();
        case Outbox::Push::Gone:
            return;
        case Outbox::Push::Full:
            connection_line(shared_->totals.get(), "not reading",
                                  fmt::format("WS client {} is not reading (send queue full); closing", shared_->peer_address));
            return shared_->close();
    }
}

// The address without the port, or "?" if it could not be read when the connection was accepted.
std::string WebSocketServerTransport::peer_address() const { return shared_->peer_address; }

ServerTransport::SendCounts WebSocketServerTransport::send_counts() const {
    auto [given, taken] = shared_->outbox.given_and_taken();
    return {given, taken};
}

std::optional<Message> WebSocketServerTransport::try_recv_from_client() { return shared_->inbox.pop(); }

// Sends nothing by itself. The reason is read when the outbox has run dry after its end, so set it
// before dropping the transport; a later call replaces an earlier one.
void WebSocketServerTransport::say_goodbye(std::string_view reason) {
    std::lock_guard lock(shared_->goodbye_mutex);
    shared_->goodbye = std::string(reason);
}

namespace {

// The network end of one accepted socket. Apart from the atomic flag, its state is touched on its
// strand, so outside callers post to executor(). Pending handlers hold it alive. The open-socket
// count goes up in the constructor and down once, in close_socket() or, if that did not run, in
// the destructor.
class ServerConn : public ws_detail::Pumpable, public std::enable_shared_from_this<ServerConn> {
public:
    ServerConn(tcp::socket socket, std::string peer, std::shared_ptr<WsAcceptShared> totals)
        : ws_(std::move(socket)), write_timer_(ws_.get_executor()), peer_(std::move(peer)), totals_(std::move(totals)) {
        ++totals_->open_sockets;
    }
    ~ServerConn() override {
        if (!closed_) --totals_->open_sockets;
    }

    // Null until the handshake is done and the connection is handed over; pump() tests for that,
    // while the reading side counts on it being set.
    std::shared_ptr<ws_detail::ServerShared> shared;
    // Atomic because the listener sets it from its own strand while the reader tests it on the
    // connection's.
    std::atomic<bool> shutting_down{false};

    // Calls done exactly once, on the connection's strand. On failure the socket is already closed
    // by then, so the callback just has its own bookkeeping to do.
    template <class Done>
    void handshake(Done done) {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws_).expires_after(HANDSHAKE_TIMEOUT);
        ws_.async_accept([self, done = std::move(done)](beast::error_code ec) mutable {
            if (ec) {
                connection_line(self->totals_.get(), "handshake", fmt::format("WS handshake failed from {}: {}", self->peer_, ec.message()));
                self->close_socket();
                return done(false);
            }
            beast::get_lowest_layer(self->ws_).expires_never();
            // Refused before decoding: a body over the bound ends the connection.
            self->ws_.read_message_max(1 + SERVER_MESSAGE_BODY_LIMIT);
            done(true);
        });
    }

    // Needs shared to be set, since the first message read goes straight to its inbox. The pump
    // sends anything queued before this point.
    void start_bridge() {
        read();
        pump();
    }

    // Sends one message at a time, each with its own deadline, and goes on from the completion.
    // Wakes that arrive during a write return early, because that completion will look at the
    // outbox again.
    void pump() override {
        if (closed_ || writing_ || !shared) return;
        Message m;
        switch (shared->outbox.take(m)) {
            case Outbox::Take::Empty:
                return;
            case Outbox::Take::Ended:
                // The slot let go of its transport, or the queue overflowed.
                return finish_sending();
            case Outbox::Take::Message:
                break;
        }
        current_ = std::move(m);
        writing_ = true;
        ws_.binary(true);
        auto self = shared_from_this();
        // Once the slot has let go, each remaining message gets one second instead of ten.
        write_timer_.expires_after(released_ ? RELEASE_GRACE : WRITE_TIMEOUT);
        write_timer_.async_wait([self](beast::error_code ec) {
            if (ec || !self->writing_) return;
            connection_line(self->totals_.get(), "write timeout", fmt::format("WS write to {} timed out; closing", self->peer_));
            self->close_socket();
        });
        ws_.async_write(net::buffer(current_), [self](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            self->write_timer_.cancel();
            if (ec) {
                // Makes later sends from the game come back as Gone at once, rather than pile up
                // for a socket that is closing.
                self->shared->outbox.kill();
                return self->close_socket();
            }
            self->pump();
        });
    }

    void close_now() override { close_socket(); }

    // The slot let go: what is queued still goes, but a write in progress gets
    // only a short grace before the socket is closed under it.
    void released() override {
        released_ = true;
        if (!writing_) return pump();
        // Shortens a deadline but does not lengthen it: a write begun 3 seconds ago has 7 left and
        // is cut to 1, while one with 0.4 left keeps it. Setting a new expiry cancels the old
        // wait, whose handler then sees an error and returns.
        if (write_timer_.expiry() - std::chrono::steady_clock::now() <= RELEASE_GRACE) return;
        auto self = shared_from_this();
        write_timer_.expires_after(RELEASE_GRACE);
        write_timer_.async_wait([self](beast::error_code ec) {
            if (ec || !self->writing_) return;
            self->close_socket();
        });
    }

    // Everything queued went: a close frame follows it, with the reason the
    // server gave, and what the client still sends is read and set aside
    // until it answers the close, a short while at most. A socket closed over
    // unread input is reset, and a reset can take the last messages (a reason
    // to leave) from the client unread.
    void finish_sending() {
        // Ended is reported again on later pumps, so the flag keeps a second close from being
        // started on the same stream.
        if (closed_ || sent_all_) return;
        sent_all_ = true;
        websocket::close_reason why(websocket::close_code::normal);
        {
            std::lock_guard lock(shared->goodbye_mutex);
            why.reason = close_reason_text(shared->goodbye);
        }
        auto self = shared_from_this();
        write_timer_.expires_after(RELEASE_GRACE);
        write_timer_.async_wait([self](beast::error_code ec) {
            if (!ec) self->close_socket();
        });
        // The close may complete, the timer may fire, or the reader may end first; each path leads
        // to close_socket(), which acts once.
        ws_.async_close(why, [self](beast::error_code) { self->close_socket(); });
    }

    // Must run on the strand. Closing makes pending reads and writes complete with an error, so
    // the reader reaches reader_done() and the game hears of the loss through the leave message.
    void close_socket() {
        if (closed_) return;
        closed_ = true;
        --totals_->open_sockets;
        write_timer_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close();
    }

    auto executor() { return ws_.get_executor(); }

private:
    // A new read is not started until deliver() has placed the message, and that is what lets a
    // full inbox slow the client down through TCP.
    void read() {
        auto self = shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->reader_done();
            if (!self->ws_.got_binary()) {
                self->buffer_.consume(self->buffer_.size());
                return self->read();
            }
            self->deliver(copy_payload(self->buffer_));
        });
    }

    // A full queue holds the reading until the game has taken its share:
    // the client is slowed, never cut off without a word from the server.
    void deliver(Message m) {
        // Passes a copy on purpose: push consumes its argument even when it answers Full, and the
        // retry below still needs the message.
        switch (shared->inbox.push(m)) {
            case Inbox::Push::Ok:
                return read();
            case Inbox::Push::Gone:
                // Nobody reads any more: what comes is set aside until the close.
                return read();
            case Inbox::Push::Full: {
                // Ends the retry loop once the socket is closed; the held message is dropped and
                // the leave message goes in its place.
                if (closed_) return reader_done();
                auto self = shared_from_this();
                // The timer is owned by its own handler, so it lives until it fires although this
                // function has returned.
                auto timer = std::make_shared<net::steady_timer>(ws_.get_executor(), INBOX_RETRY);
                timer->async_wait([self, timer, m = std::move(m)](beast::error_code) mutable {
                    self->deliver(std::move(m));
                });
                return;
            }
        }
    }

    // When the whole server is stopping no leave is pushed, since it is not the player who left.
    // If there may still be something to send, the socket stays open until the transport is
    // dropped or a write fails.
    void reader_done() {
        if (!shutting_down) shared->inbox.push_leave();
        // The client closed after everything went to it.
        if (sent_all_) close_socket();
    }

    // Must be declared before write_timer_, which takes its executor so that the timer's handlers
    // run on the same strand as the stream's.
    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer write_timer_;
    std::string peer_;
    std::shared_ptr<WsAcceptShared> totals_;
    beast::flat_buffer buffer_;
    Message current_;
    bool writing_ = false;
    bool closed_ = false;
    bool released_ = false;
    bool sent_all_ = false;
};

// Accepts sockets, limits those still in their handshake and hands the finished ones on. The
// acceptor and both timers share one strand, so stopped_ and conns_ need no lock, while the
// handshake list has a mutex because connections remove themselves from it on their own strands.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::shared_ptr<net::io_context> ioc, std::size_t max_remote, std::shared_ptr<WsAcceptShared> shared,
             NewTransportSender sender)
        : ioc_(std::move(ioc)),
          acceptor_(net::make_strand(*ioc_)),
          timer_(acceptor_.get_executor()),
          retry_timer_(acceptor_.get_executor()),
          max_remote_(max_remote),
          shared_(std::move(shared)),
          sender_(std::move(sender)) {}

    // Each step runs if the ones before it succeeded, so ec holds the first failure. The port is
    // read back afterwards because port 0 asks the system to choose one.
    bool bind(std::uint16_t port) {
        beast::error_code ec;
        tcp::endpoint endpoint(net::ip::address_v4::any(), port);
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            logger()->error("Failed to bind WebSocket port {}: {}", port, ec.message());
            return false;
        }
        shared_->bound_port = acceptor_.local_endpoint().port();
        logger()->info("WebSocket server listening on 0.0.0.0:{}", shared_->bound_port.load());
        return true;
    }

    void start() {
        accept();
        watch_stop();
    }

private:
    void accept() {
        auto self = shared_from_this();
        // Each new socket gets its own strand, so connections can run in parallel on the two
        // threads while the handlers of one never overlap.
        acceptor_.async_accept(net::make_strand(*ioc_), [self](beast::error_code ec, tcp::socket socket) {
            if (self->stopped_) return;
            if (!ec) {
                self->on_accept(std::move(socket));
                return self->accept();
            }
            connection_line(self->shared_.get(), "accept", fmt::format("WS accept error: {}", ec.message()));
            self->retry_timer_.expires_after(ACCEPT_RETRY);
            self->retry_timer_.async_wait([self](beast::error_code) {
                if (!self->stopped_) self->accept();
            });
        });
    }

    // Runs on the listener's strand. The cheap refusal for a full server comes first, before a
    // handshake slot is looked for or an older handshake is evicted to free one.
    void on_accept(tcp::socket socket) {
        beast::error_code ec;
        // Fails if the client has already gone. Such sockets all get the address "?" and so count
        // as one address in the handshake limits.
        auto remote = socket.remote_endpoint(ec);
        std::string address = ec ? std::string("?") : remote.address().to_string();
        std::string peer = ec ? std::string("?") : fmt::format("{}:{}", address, remote.port());
        // Only players who joined fill the server; connections that have not
        // joined yet are bounded on their own, here and in the hosted server.
        if (shared_->joined.load() >= max_remote_) {
            connection_line(shared_.get(), "full", fmt::format("Rejecting WS connection from {} — {}", peer, "Server full"), false);
            socket.shutdown(tcp::socket::shutdown_both, ec);
            socket.close(ec);
            return;
        }
        // Zero or less leaves the system's own buffer size in place; a failure to set it is
        // ignored.
        if (int sndbuf = shared_->socket_send_buffer.load(); sndbuf > 0)
            socket.set_option(net::socket_base::send_buffer_size(sndbuf), ec);
        if (!make_room_for_handshake(address)) {
            connection_line(shared_.get(), "handshakes",
                            fmt::format("Rejecting WS connection from {} — {}", peer, "too many handshakes in progress"),
                            false);
            socket.close(ec);
            return;
        }
        auto conn = std::make_shared<ServerConn>(std::move(socket), peer, shared_);
        {
            std::lock_guard lock(handshakes_mutex_);
            handshakes_.push_back({conn, address, std::chrono::steady_clock::now()});
        }
        conns_.push_back(conn);
        // Drops entries whose connection has been destroyed, so the list does not grow with every
        // client that ever connected.
        std::erase_if(conns_, [](const std::weak_ptr<ServerConn>& w) { return w.expired(); });
        auto self = shared_from_this();
        conn->handshake([self, conn, peer, address](bool ok) {
            {
                std::lock_guard lock(self->handshakes_mutex_);
                // Runs on the connection's strand, hence the lock. The entry may already be gone
                // if this handshake was evicted, and then nothing is erased.
                std::erase_if(self->handshakes_, [&](const Handshake& h) { return h.conn.lock() == conn; });
            }
            if (ok) self->hand_over(conn, peer, address);
        });
    }

    // Closes the oldest handshake of this address when it has its share and
    // has had its grace. False when the newcomer must be refused instead.
    bool make_room_for_handshake(const std::string& address) {
        // An address at its share loses its oldest handshake if that one's grace is over, and the
        // newcomer takes the place. If the grace still runs, the newcomer is let in beside the
        // others while the total has room. Refusal comes from the total alone, and not after an
        // eviction, which has just freed a place.
        std::shared_ptr<ServerConn> evict;
        {
            std::lock_guard lock(handshakes_mutex_);
            std::erase_if(handshakes_, [](const Handshake& h) { return h.conn.expired(); });
            std::size_t same = static_cast<std::size_t>(
                std::count_if(handshakes_.begin(), handshakes_.end(), [&](const Handshake& h) { return h.address == address; }));
            auto now = std::chrono::steady_clock::now();
            if (same >= WS_HANDSHAKES_PER_ADDRESS) {
                // The list is in order of arrival, so the first match is this address's oldest
                // handshake.
                auto victim = std::find_if(handshakes_.begin(), handshakes_.end(),
                                           [&](const Handshake& h) { return h.address == address; });
                if (victim != handshakes_.end() && now - victim->since >= WS_HANDSHAKE_GRACE) {
                    evict = victim->conn.lock();
                    handshakes_.erase(victim);
                }
            }
            if (!evict && handshakes_.size() >= WS_HANDSHAKES_MAX) return false;
        }
        // Posted because the connection's state belongs to its strand, and done after the lock is
        // released. Its entry is already erased, so the counts are right without waiting for the
        // close.
        if (evict) net::post(evict->executor(), [evict] { evict->close_socket(); });
        return true;
    }

    // Runs on the connection's strand.
    void hand_over(const std::shared_ptr<ServerConn>& conn, const std::string& peer, const std::string& address) {
        // Stop may have been requested while the handshake was running; the game should not be
        // given a new player then.
        if (shared_->stop.load()) return conn->close_socket();
        logger()->debug("WebSocket player connected from {}", peer);
        auto s = std::make_shared<ws_detail::ServerShared>();
        s->totals = shared_;
        s->peer_address = address;
        // Limits are set before the connection or the game can push anything, as the byte
        // accounting requires.
        s->outbox.bound(shared_->send_queue_messages.load(), shared_->send_queue_bytes.load(), shared_.get());
        s->ioc = ioc_;
        s->conn = conn;
        s->strand = conn->executor();
        // This link must be in place before start_bridge(). From then on the client's messages are
        // collected in the inbox, even before the game has taken the transport.
        conn->shared = s;
        conn->start_bridge();
        // Counted before the hand-over, so whoever takes the transport sees it counted.
        shared_->connected.fetch_add(1);
        if (!sender_.send(std::make_unique<WebSocketServerTransport>(s))) shared_->connected.fetch_sub(1);
        // When the hosted server is gone the transport was dropped with the
        // refused message, which ends the connection.
    }

    // Polls a flag that another thread sets, and starts itself again until it is set. After that
    // the listener starts no new work, so the io context can run dry and its threads can return.
    void watch_stop() {
        auto self = shared_from_this();
        timer_.expires_after(STOP_POLL);
        timer_.async_wait([self](beast::error_code) {
            for (const std::string& summary : self->shared_->connection_lines.due(std::chrono::steady_clock::now()))
                logger()->warn("{}", summary);
            if (!self->shared_->stop.load()) return self->watch_stop();
            // Set before the cancels below, so that the accept and retry handlers they wake see it
            // and do not start another accept.
            self->stopped_ = true;
            logger()->info("WebSocket accept loop stopped");
            beast::error_code ec;
            self->retry_timer_.cancel();
            self->acceptor_.close(ec);
            for (auto& w : self->conns_) {
                if (auto c = w.lock()) {
                    // Set before the close is posted, so the reader that the close interrupts
                    // already sees it and pushes no leave message.
                    c->shutting_down = true;
                    net::post(c->executor(), [c] { c->close_socket(); });
                }
            }
        });
    }

    std::shared_ptr<net::io_context> ioc_;
    tcp::acceptor acceptor_;
    net::steady_timer timer_;
    net::steady_timer retry_timer_;
    std::size_t max_remote_;
    std::shared_ptr<WsAcceptShared> shared_;
    NewTransportSender sender_;
    // Holds the connection weakly, so being listed does not keep a dead one alive. The address is
    // stored without its port, because the share is counted per address.
    struct Handshake {
        std::weak_ptr<ServerConn> conn;
        std::string address;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex handshakes_mutex_;
    std::vector<Handshake> handshakes_;  // oldest first
    std::vector<std::weak_ptr<ServerConn>> conns_;
    bool stopped_ = false;
};

}  // namespace

// The caller owns the returned thread and has to join it. It ends after shared->stop is set, the
// poll has noticed it and the remaining connections have finished their handlers.
Result<std::thread> spawn_ws_accept_thread(std::uint16_t port, std::size_t max_remote,
                                           std::shared_ptr<WsAcceptShared> shared, NewTransportSender new_transports) {
    try {
        // Bound before this returns: a server that says it started is listening,
        // and a port it cannot have is an error rather than a deaf server.
        auto ioc = std::make_shared<net::io_context>(2);
        auto listener = std::make_shared<Listener>(ioc, max_remote, shared, std::move(new_transports));
        if (!listener->bind(port)) return fail(fmt::format("Failed to bind WebSocket port {}", port));
        return std::thread([ioc, listener]() mutable {
            pthread_setname_np(pthread_self(), "ws-accept");
            listener->start();
            listener.reset();  // the accept loop keeps itself alive
            // A second thread runs the same io context, so the strands are what keeps handlers of
            // one connection apart. It is joined before this thread ends.
            std::thread worker([ioc] { ioc->run(); });
            ioc->run();
            worker.join();
        });
    } catch (const std::system_error& e) {
        return fail("Failed to spawn WebSocket accept thread", e.what());
    }
}

}  // namespace morvatel
