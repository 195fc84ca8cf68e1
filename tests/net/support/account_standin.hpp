// HTTPS services (the account services, the update server) on one loopback server: every path answers
// as its entry in the route table says; any other path is a 404.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nostr/support/loopback_relay.hpp"

namespace morvatel::testing {

struct AccountReply {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;  // sent when not empty
    bool stall = false;    // read the request and never answer
};

class AccountStandIn {
public:
    // Port 0 takes any free port; a taken port throws. The certificate names "localhost".
    explicit AccountStandIn(std::uint16_t port = 0);
    ~AccountStandIn();
    AccountStandIn(const AccountStandIn&) = delete;
    AccountStandIn& operator=(const AccountStandIn&) = delete;

    void set_routes(std::map<std::string, AccountReply> routes);
    std::uint16_t port() const { return port_; }
    std::string host() const { return "localhost:" + std::to_string(port_); }
    void write_certificate(const std::filesystem::path& file) const;
    int requests() const { return requests_.load(); }

private:
    void serve(int fd);

    TlsIdentity identity_;
    std::mutex mutex_;
    std::map<std::string, AccountReply> routes_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex sessions_mutex_;
    std::vector<std::thread> sessions_;
};

}  // namespace morvatel::testing
