// A loopback port nobody listens on right now, for tests that start servers.
//
// Ports come from below the kernel's ephemeral range: a port the kernel handed
// out could be handed again to any outgoing connection of a test running
// beside this one before our server binds it. A lock file held for the life
// of the process keeps two test processes from choosing the same port.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

namespace morvatel::test {

inline bool loopback_port_bindable(std::uint16_t port, int type) {
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline std::uint16_t free_loopback_port() {
    constexpr std::uint16_t LOW = 20000, HIGH = 32000;
    static std::mt19937 pick{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    const std::string locks = "/tmp/morvatel-test-ports-" + std::to_string(::getuid());
    ::mkdir(locks.c_str(), 0700);
    std::uniform_int_distribution<int> in_range(LOW, HIGH);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<std::uint16_t>(in_range(pick));
        const std::string lock = locks + "/" + std::to_string(port);
        // Held until this process ends, so the fd is deliberately never closed.
        // Without a usable lock folder the bind check alone still stands.
        const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (loopback_port_bindable(port, SOCK_STREAM) && loopback_port_bindable(port, SOCK_DGRAM)) return port;
        if (fd >= 0) ::close(fd);
    }
    return 0;
}

}  // namespace morvatel::test
