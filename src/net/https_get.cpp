/*
 * Fetches one HTTPS resource with a GET and returns its status, content type and body, or nothing
 * if a step fails. Resolving, connecting, the TLS handshake, writing and reading run strictly in
 * that order, each as an asynchronous operation that run_step waits for. All steps share one
 * deadline and one io_context, so time spent early is gone for later steps.
 */
#include "net/https_get.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace morvatel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs one asynchronous step to its end or the deadline; at the deadline the
// socket is closed so the step ends aborted and nothing outlives the call.
template <class Start, class Stop>
beast::error_code run_step(asio::io_context& ioc, Clock::time_point deadline, Start start, Stop stop) {
    bool done = false;
    beast::error_code ec;
    // Refers to locals of this call, so the handler must have run before run_step returns.
    start([&](beast::error_code e, auto&&...) {
        ec = e;
        done = true;
    });
    // A context that ran out of work stays stopped until restarted, and the previous step may have
    // left it so.
    ioc.restart();
    // One step may need several handlers, as a handshake does with its reads and writes, so the
    // loop goes on until the final one sets `done`.
    while (!done && Clock::now() < deadline && ioc.run_one_until(deadline) > 0) {
    }
    // A result that has arrived counts, even if the deadline passed meanwhile.
    if (done) return ec;
    stop();
    ioc.restart();
    // Runs the aborted handler while `done` and `ec` still exist. Its own error is dropped in
    // favour of the timeout.
    while (!done && ioc.run_one() > 0) {
    }
    return asio::error::timed_out;
}

}  // namespace

std::optional<HttpsAnswer> https_get(const HttpsTarget& where, const HttpsOptions& options) {
    const auto deadline = Clock::now() + options.limit;
    asio::io_context ioc;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    beast::error_code ec;
    tls.set_default_verify_paths(ec);
    // The file's certificates are added to the system's default ones, not used in their place. A
    // file that cannot be loaded ends the call before any connection.
    if (!options.ca_file.empty()) {
        tls.load_verify_file(options.ca_file, ec);
        if (ec) return std::nullopt;
    }
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(ioc, tls);
    auto stop = [&] {
        beast::error_code ignored;
        beast::get_lowest_layer(stream).socket().close(ignored);
    };
    tcp::resolver resolver(ioc);
    tcp::resolver::results_type endpoints;
    ec = run_step(
        ioc, deadline,
        [&](auto done) {
            resolver.async_resolve(where.host, where.port, [&, done](beast::error_code e, tcp::resolver::results_type r) {
                endpoints = std::move(r);
                done(e);
            });
        },
        [&] { resolver.cancel(); });
    if (ec) return std::nullopt;
    ec = run_step(
        ioc, deadline,
        [&](auto done) {
            beast::get_lowest_layer(stream).async_connect(endpoints,
                                                          [done](beast::error_code e, const tcp::endpoint&) { done(e); });
        },
        stop);
    if (ec) return std::nullopt;
    // The server name has to be set before the handshake, as a host serving several names picks
    // its certificate by it.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), where.host.c_str())) return std::nullopt;
    // Verifying the peer checks the certificate chain alone; this callback also ties the
    // certificate to the host asked for.
    stream.set_verify_callback(asio::ssl::host_name_verification(where.host));
    ec = run_step(
        ioc, deadline, [&](auto done) { stream.async_handshake(asio::ssl::stream_base::client, done); }, stop);
    if (ec) return std::nullopt;

    http::request<http::empty_body> req{http::verb::get, where.target, 11};
    req.set(http::field::host, where.port == "443" ? where.host : where.host + ":" + where.port);
    // set() replaces a field of the same name, so a caller's header can override the Host set
    // above.
    for (const auto& [name, value] : options.headers) req.set(name, value);
    ec = run_step(
        ioc, deadline,
        [&](auto done) { http::async_write(stream, req, [done](beast::error_code e, std::size_t) { done(e); }); }, stop);
    if (ec) return std::nullopt;

    // Reading the header may already pull in the start of the body, so both reads must share this
    // buffer and parser.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(options.body_limit);
    parser.header_limit(16 * 1024);
    ec = run_step(
        ioc, deadline,
        [&](auto done) {
            http::async_read_header(stream, buffer, parser, [done](beast::error_code e, std::size_t) { done(e); });
        },
        stop);
    if (ec) return std::nullopt;
    // A declared length over the limit is refused before any of it is read.
    if (parser.content_length() && *parser.content_length() > options.body_limit) return std::nullopt;
    // An answer without a body is complete after its header and needs no second read.
    if (!parser.is_done()) {
        ec = run_step(
            ioc, deadline,
            [&](auto done) { http::async_read(stream, buffer, parser, [done](beast::error_code e, std::size_t) { done(e); }); },
            stop);
        // A body complete at its length counts, however the server then closes.
        if (ec && !parser.is_done()) return std::nullopt;
    }
    if (parser.get().body().size() > options.body_limit) return std::nullopt;
    // Closes the socket at once, without waiting for a TLS goodbye from the server.
    stop();
    auto& res = parser.get();
    HttpsAnswer out;
    // Any status is an answer: a 404 or a redirect is returned as it came, and the caller must
    // check it.
    out.status = res.result_int();
    out.content_type = std::string(res[http::field::content_type]);
    out.body = std::move(res.body());
    return out;
}

}  // namespace morvatel
