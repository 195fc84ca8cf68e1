/*
 * Drives one WebSocket connection synchronously on top of Asio's asynchronous calls. Each
 * operation starts a handler that sets a flag, and run_until turns the connection's own io_context
 * until that flag is set or a deadline passes. Nothing runs between calls, so pings are answered
 * only while a read is pending and some call is turning the loop. connect parses the URL, picks a
 * plain or TLS stream and opens it under a single deadline. A read may outlive the call that began
 * it, which is why its buffer and flags live in the shared Impl rather than on the stack.
 */
#include "nostr/relay_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

namespace morvatel::nostr {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Runs handlers until `done` is set or the deadline passes. False on time-out.
bool run_until(net::io_context& ioc, const bool& done, Clock::time_point deadline) {
    // An io_context that has run out of work stays stopped, and run_one_until would then return 0
    // at once; restart clears that. The loop runs whatever handler is ready, so a pending read may
    // finish while a send is being awaited. Its result waits in read_done.
    ioc.restart();
    while (!done) {
        if (ioc.run_one_until(deadline) == 0) {
            if (done) break;
            return false;  // deadline, or nothing left that could set `done`
        }
    }
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

}  // namespace

Result<RelayUrl> parse_relay_url(std::string_view url) {
    RelayUrl out;
    std::string_view rest;
    std::string head = lower(url.substr(0, std::min<std::size_t>(url.size(), 6)));
    if (head.starts_with("wss://")) {
        out.tls = true;
        rest = url.substr(6);
    } else if (head.starts_with("ws://")) {
        rest = url.substr(5);
    } else {
        return fail("relay url", "not a ws:// or wss:// URL");
    }
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    out.target = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (out.target.front() == '?') out.target.insert(out.target.begin(), '/');
    if (authority.find('@') != std::string_view::npos) return fail("relay url", "user names are not supported");
    std::string_view port;
    if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("relay url", "unclosed IPv6 address");
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("relay url", "bad host");
            port = after.substr(1);
        }
    } else {
        std::size_t colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (out.host.empty()) return fail("relay url", "no host");
    // Covers both a missing port and a bare trailing colon. default_port keeps its initial true,
    // so the Host header will leave the port out.
    if (port.empty()) {
        out.port = out.tls ? "443" : "80";
    } else {
        // The order matters: at most five characters, all of them digits, means std::stoul can
        // neither throw nor overflow when the range is tested.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoul(std::string(port)) > 65535 || std::stoul(std::string(port)) == 0)
            return fail("relay url", "bad port");
        out.port = std::string(port);
        out.default_port = out.port == (out.tls ? "443" : "80");
    }
    return out;
}

// State shared by the plain and TLS streams. `ioc` belongs to the base, so it is built before the
// derived stream that uses it and destroyed after it. read_pending says a read was started and its
// result not yet collected; read_done says its handler has run.
struct RelayConnection::Impl {
    net::io_context ioc;
    beast::flat_buffer buffer;
    bool read_pending = false;
    bool read_done = false;
    beast::error_code read_ec;

    virtual ~Impl() = default;
    virtual Status open(const RelayUrl& url, Clock::time_point deadline) = 0;
    virtual Status send(std::string_view text, Clock::time_point deadline) = 0;
    virtual void start_read() = 0;
    virtual bool got_text() const = 0;
    virtual void close_now() = 0;
};

namespace {

template <class Next>
struct WsImpl final : RelayConnection::Impl {
    // Must be declared before `ws`: members are built in this order, and the TLS stream is
    // constructed from the context that init_tls returns.
    net::ssl::context tls{net::ssl::context::tls_client};
    websocket::stream<Next> ws;

    WsImpl() requires std::is_same_v<Next, beast::tcp_stream> : ws(ioc) {}
    WsImpl() requires(!std::is_same_v<Next, beast::tcp_stream>) : ws(ioc, init_tls()) {}

    net::ssl::context& init_tls() {
        tls.set_default_verify_paths();
        tls.set_verify_mode(net::ssl::verify_peer);
        return tls;
    }

    // `finished` is the operation's done flag. When it is false the deadline passed and `ec` holds
    // nothing about this step, so a time-out is reported instead of its message.
    Status step_failed(const char* step, bool finished, const beast::error_code& ec) {
        if (!finished) {
            close_now();
            return fail(step, "timed out");
        }
        return fail(step, ec.message());
    }

    Status open(const RelayUrl& url, Clock::time_point deadline) override {
        tcp::resolver resolver(ioc);
        bool done = false;
        beast::error_code ec;
        tcp::resolver::results_type endpoints;
        resolver.async_resolve(url.host, url.port, [&](beast::error_code e, tcp::resolver::results_type r) {
            ec = e;
            endpoints = std::move(r);
            done = true;
        });
        if (!run_until(ioc, done, deadline) || ec) {
            if (!done) {
                // The resolve handler refers to locals of this function. Cancelling and then
                // running the context dry makes it run now, while they still exist.
                resolver.cancel();
                ioc.restart();
                ioc.run();
                return fail("resolve", "timed out");
            }
            return fail("resolve", ec.message());
        }

        done = false;
        // Tries the resolved endpoints in turn until one accepts, all within what is left of the
        // deadline.
        beast::get_lowest_layer(ws).async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
            ec = e;
            done = true;
        });
        if (!run_until(ioc, done, deadline) || ec) return drain(step_failed("tcp", done, ec));
        // Signer requests are small and each waits for its answer: no batching delay.
        beast::error_code no_delay_ec;
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), no_delay_ec);

        if constexpr (!std::is_same_v<Next, beast::tcp_stream>) {
            auto& stream = ws.next_layer();
            if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
                return fail("tls", "cannot set the server name");
            // Chain verification alone would accept a valid certificate issued for any other host;
            // this ties it to the host in the URL. It has to be set before the handshake, which is
            // when the callback is used.
            stream.set_verify_callback(net::ssl::host_name_verification(url.host));
            done = false;
            stream.async_handshake(net::ssl::stream_base::client, [&](beast::error_code e) {
                ec = e;
                done = true;
            });
            if (!run_until(ioc, done, deadline) || ec) return drain(step_failed("tls", done, ec));
        }

        // A larger message makes the read end in an error, so it surfaces from read() as a failure
        // and not as a shortened message.
        ws.read_message_max(RELAY_MESSAGE_LIMIT);
        // Parsing stripped the brackets from an IPv6 host, and the Host header needs them back.
        // "::1" on port 7000 becomes "[::1]:7000"; without them the port could not be told from
        // the address.
        std::string host_header = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
        if (!url.default_port) host_header += ":" + url.port;
        done = false;
        ws.async_handshake(host_header, url.target, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        if (!run_until(ioc, done, deadline) || ec) return drain(step_failed("websocket upgrade", done, ec));
        return {};
    }

    // Lets the aborted handlers run before the locals they point at go away.
    Status drain(Status s) {
        // Closing the socket makes outstanding operations complete with an error, which lets run()
        // finish instead of waiting on the relay.
        close_now();
        ioc.restart();
        ioc.run();
        return s;
    }

    // `text` is not copied here, so the caller must keep it alive for the whole call. On time-out
    // the write is drained before returning, so nothing refers to `text` or the locals afterwards.
    Status send(std::string_view text, Clock::time_point deadline) override {
        bool done = false;
        beast::error_code ec;
        ws.text(true);
        ws.async_write(net::buffer(text.data(), text.size()), [&](beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        if (!run_until(ioc, done, deadline)) {
            // Part of a frame may already be on the wire, so the stream cannot be reused and is
            // closed. A read that was pending ends here too, and the next read() reports its
            // outcome.
            close_now();
            ioc.restart();
            ioc.run();
            return fail("send", "timed out");
        }
        if (ec) return fail("send", ec.message());
        return {};
    }

    void start_read() override {
        // Captures only `this`, because the handler may run during a later read() or send() call.
        ws.async_read(buffer, [this](beast::error_code e, std::size_t) {
            read_ec = e;
            read_done = true;
        });
    }

    bool got_text() const override { return ws.got_text(); }

    void close_now() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
};

}  // namespace

RelayConnection::RelayConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RelayConnection::~RelayConnection() {
    // Drops the socket without a WebSocket closing handshake, so destruction never waits for the
    // relay.
    if (impl_) impl_->close_now();
}

Result<std::unique_ptr<RelayConnection>> RelayConnection::connect(std::string_view url,
                                                                  std::chrono::milliseconds timeout) {
    auto parsed = parse_relay_url(url);
    if (!parsed) return std::unexpected(parsed.error());
    std::unique_ptr<Impl> impl;
    if (parsed->tls) impl = std::make_unique<WsImpl<beast::ssl_stream<beast::tcp_stream>>>();
    else impl = std::make_unique<WsImpl<beast::tcp_stream>>();
    // The time-out becomes one fixed point in time here, so a slow lookup leaves less time for the
    // TCP, TLS and upgrade steps.
    if (auto s = impl->open(*parsed, Clock::now() + timeout); !s) return std::unexpected(s.error());
    return std::unique_ptr<RelayConnection>(new RelayConnection(std::move(impl)));
}

Status RelayConnection::send_text(std::string_view text) {
    return impl_->send(text, Clock::now() + RELAY_CONNECT_TIMEOUT);
}

Status RelayConnection::send_text(std::string_view text, Clock::time_point deadline) {
    return impl_->send(text, deadline);
}

// Starts a read only if none is pending, then waits for it. After a time-out read_pending stays
// true, so the next call goes on waiting for the same message and no partly received data is lost.
Result<std::optional<WsMessage>> RelayConnection::read(Clock::time_point deadline) {
    Impl& s = *impl_;
    if (!s.read_pending) {
        // Clearing is allowed only here, with no read in progress, since a pending read is still
        // writing into the buffer. It also drops the previous message, which read() has already
        // copied out.
        s.buffer.clear();
        s.read_done = false;
        s.read_pending = true;
        s.start_read();
    }
    if (!run_until(s.ioc, s.read_done, deadline)) {
        if (!s.read_done) return std::optional<WsMessage>{};
    }
    s.read_pending = false;
    if (s.read_ec) {
        // Relays often drop the connection without a closing handshake, so an abrupt end of
        // stream, a cut-off TLS session and a reset count as Closed just like a proper close.
        // Other errors are returned as failures.
        if (s.read_ec == websocket::error::closed || s.read_ec == net::error::eof ||
            s.read_ec == net::ssl::error::stream_truncated || s.read_ec == net::error::connection_reset)
            return WsMessage{WsMessageKind::Closed, {}};
        return fail("read", s.read_ec.message());
    }
    WsMessage m;
    m.kind = s.got_text() ? WsMessageKind::Text : WsMessageKind::Binary;
    m.data = beast::buffers_to_string(s.buffer.data());
    return m;
}

}  // namespace morvatel::nostr
