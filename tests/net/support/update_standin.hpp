// An HTTPS server on loopback that answers the update check's GET in one of a
// few ways, and counts the requests it read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nostr/support/loopback_relay.hpp"

namespace morvatel::testing {

enum class UpdateReply : std::uint8_t { Body, Redirect, NotFound, Stall, NotJson };

class UpdateStandIn {
public:
    // body: what a Body reply carries. The certificate names "localhost".
    UpdateStandIn(UpdateReply reply, std::string body = R"({"version":"0.2.19"})", std::uint16_t port = 0);
    ~UpdateStandIn();
    UpdateStandIn(const UpdateStandIn&) = delete;
    UpdateStandIn& operator=(const UpdateStandIn&) = delete;

    std::uint16_t port() const { return port_; }
    std::string origin() const { return "https://localhost:" + std::to_string(port_); }
    const TlsIdentity& identity() const { return identity_; }
    // Writes the certificate where SSL_CERT_FILE can name it.
    void write_certificate(const std::filesystem::path& file) const;
    int requests() const { return requests_.load(); }

private:
    void serve(int fd);

    UpdateReply reply_;
    std::string body_;
    TlsIdentity identity_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
};

}  // namespace morvatel::testing
