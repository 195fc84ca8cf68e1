/*
 * Lists the machine's network addresses and announces a hosted game by UDP broadcast. The
 * broadcaster opens its socket once when constructed, and its tick, meant to be called often,
 * limits itself to one packet a second. If the socket cannot be set up, the object still works but
 * its ticks send nothing. The address list is independent of the broadcaster.
 */
#include "server/discovery.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/log.hpp"

namespace morvatel {

namespace {
auto logger() { return log::get("morvatel_engine::discovery"); }
}  // namespace

std::vector<std::string> lan_hosts() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // On failure there is no list to free, so returning here is fine; inside the loop nothing
    // returns, so the free after it is always reached.
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can be listed without an address, and reading its family would then follow
        // a null pointer.
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        std::string host;
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            std::uint32_t ip = ntohl(in->sin_addr.s_addr);
            if ((ip >> 24) == 127 || (ip >> 16) == 0xA9FE) continue;  // loopback, link-local
            if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
            host = text;
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
            if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) continue;
            // The brackets keep the colons of the address apart from a port that follows it in a
            // URL.
            host = "[" + std::string(text) + "]";
        } else {
            continue;
        }
        // An address reported more than once is listed once, at its first place.
        if (std::find(out.begin(), out.end(), host) == out.end()) out.push_back(std::move(host));
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<std::uint8_t> build_announce(std::uint16_t port, const std::string& name, std::uint8_t players_cur,
                                         std::uint8_t players_max, PlayMode mode) {
    ServerAnnouncePacket p;
    p.port = port;
    p.name = name;
    p.players = players_cur;
    p.max_players = players_max;
    // Derived from the mode, so the flag and play_mode in one packet cannot disagree.
    p.creative = mode == PlayMode::Creative;
    p.play_mode = mode;
    return serialize_packet(PacketType::ServerAnnounce, p);
}

// The last send is set one second back so that the first tick announces at once. The port is only
// told to listeners inside the packet; the socket itself is not bound to it.
ServerBroadcaster::ServerBroadcaster(std::uint16_t port)
    : port_(port), last_(std::chrono::steady_clock::now() - std::chrono::seconds(1)) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0;
    if (ok) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = 0;
        int on = 1;
        // The steps stop at the first failure. Broadcast must be allowed or the system refuses
        // such sends, and non-blocking mode keeps a full send buffer from holding up the caller of
        // tick().
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
             ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
             ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
    }
    if (!ok) {
        // The descriptor is closed here because fd_ is still -1, so the destructor would not do
        // it.
        if (fd >= 0) ::close(fd);
        logger()->warn("Failed to create discovery broadcast socket");
        return;
    }
    fd_ = fd;
}

ServerBroadcaster::~ServerBroadcaster() {
    if (fd_ >= 0) ::close(fd_);
}

ServerBroadcaster::ServerBroadcaster(ServerBroadcaster&& o) noexcept
    : fd_(o.fd_), port_(o.port_), last_(o.last_), announced_(o.announced_) {
    // Leaves the source without a socket; otherwise both destructors would close the same
    // descriptor.
    o.fd_ = -1;
}

void ServerBroadcaster::tick(const std::string& name, std::uint8_t players_cur, std::uint8_t players_max,
                             PlayMode mode) {
    auto now = std::chrono::steady_clock::now();
    if (now < last_ || now - last_ < std::chrono::seconds(1)) return;
    // Moved on before the socket check and the send, so a failed attempt also waits a full second
    // before the next one.
    last_ = std::chrono::steady_clock::now();
    if (fd_ < 0) return;
    auto bytes = build_announce(port_, name, players_cur, players_max, mode);
    ++announced_;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(DISCOVERY_PORT);
    // A failed send is only logged at trace level and the packet is dropped; the next due tick
    // builds a new one.
    if (::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        logger()->trace("Discovery broadcast failed: {}", std::strerror(errno));
    }
}

}  // namespace morvatel
