// LAN announce: an in-game host tells the local network about itself by a UDP
// broadcast at most once a second. Nothing in the game listens for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/player_intent.hpp"
#include "net/protocol.hpp"

namespace morvatel {

inline constexpr std::uint16_t DISCOVERY_PORT = 7705;

class ServerBroadcaster {
public:
    explicit ServerBroadcaster(std::uint16_t port);
    ~ServerBroadcaster();
    ServerBroadcaster(ServerBroadcaster&& o) noexcept;
    ServerBroadcaster& operator=(ServerBroadcaster&&) = delete;
    ServerBroadcaster(const ServerBroadcaster&) = delete;

    // Sends one announcement when a whole second has passed since the last.
    void tick(const std::string& name, std::uint8_t players_cur, std::uint8_t players_max, PlayMode mode);

    bool has_socket() const { return fd_ >= 0; }
    // Announcements made, whether or not the network took them.
    std::uint64_t announcement_count() const { return announced_; }

private:
    int fd_ = -1;
    std::uint16_t port_;
    std::chrono::steady_clock::time_point last_;
    std::uint64_t announced_ = 0;
};

// This machine's addresses on its networks, as URL hosts (IPv6 in brackets);
// loopback and link-local addresses are left out.
std::vector<std::string> lan_hosts();

std::vector<std::uint8_t> build_announce(std::uint16_t port, const std::string& name, std::uint8_t players_cur,
                                         std::uint8_t players_max, PlayMode mode);

}  // namespace morvatel
