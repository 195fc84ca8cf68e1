/*
 * Serves canned HTTPS replies on loopback with two kinds of thread. One accepts connections and
 * starts a session thread for each, which reads a single request, answers it from the route table
 * and ends. The table and the list of sessions have a lock each, and stop_ tells the threads to
 * finish so that the destructor can join them.
 */
#include "net/support/account_standin.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace morvatel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

AccountStandIn::AccountStandIn(std::uint16_t port) : identity_(make_self_signed("localhost")) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
        // Saved first, since close may change errno before the message is built. The destructor
        // does not run when the constructor throws, so the socket is closed here.
        const int err = errno;
        ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err));
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // Waiting at most 20 ms at a time lets the loop notice stop_ when no connection comes.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(sessions_mutex_);
            sessions_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

AccountStandIn::~AccountStandIn() {
    stop_ = true;
    // The acceptor goes first: once it has ended, nothing adds to sessions_ and the list can be
    // walked without its lock. The listener is closed last because the acceptor uses it.
    acceptor_.join();
    for (auto& t : sessions_) t.join();
    ::close(listener_);
}

void AccountStandIn::set_routes(std::map<std::string, AccountReply> routes) {
    std::lock_guard lock(mutex_);
    routes_ = std::move(routes);
}

void AccountStandIn::write_certificate(const std::filesystem::path& file) const {
    std::ofstream(file, std::ios::binary) << identity_.cert_pem;
}

void AccountStandIn::serve(int fd) {
    asio::io_context ioc;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.use_certificate_chain(asio::buffer(identity_.cert_pem));
    tls.use_private_key(asio::buffer(identity_.key_pem), asio::ssl::context::pem);
    asio::ssl::stream<asio::ip::tcp::socket> stream(ioc, tls);
    beast::error_code ec;
    stream.next_layer().assign(asio::ip::tcp::v4(), fd, ec);
    if (ec) return;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(stream, buffer, req, ec);
    if (ec) return;
    ++requests_;
    AccountReply reply{404, "", "text/plain", "", false};
    {
        // The reply is copied out under the lock, so a stalled or slow answer does not block
        // set_routes.
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(std::string(req.target())); it != routes_.end()) reply = it->second;
    }
    if (reply.stall) {
        // 400 waits of 20 ms hold the connection open for about 8 s, or until stop_ is set.
        for (int i = 0; i < 400 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    http::response<http::string_body> res;
    res.version(11);
    res.result(reply.status);
    res.set(http::field::content_type, reply.content_type);
    if (!reply.location.empty()) res.set(http::field::location, reply.location);
    res.body() = reply.body;
    // Sets the length header from the body, so it has to come after the body is assigned.
    res.prepare_payload();
    http::write(stream, res, ec);
    stream.next_layer().close(ec);
}

}  // namespace morvatel::testing
