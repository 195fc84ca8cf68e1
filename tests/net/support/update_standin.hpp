// An HTTPS server on loopback that answers the update check's GET in one of a
// few ways, and counts the requests it read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "net/support/account_standin.hpp"
#include "net/update_check.hpp"

namespace morvatel::testing {

enum class UpdateReply : std::uint8_t { Body, Redirect, NotFound, Stall, NotJson };

class UpdateStandIn {
public:
    // body: what a Body reply carries. The certificate names "localhost".
    explicit UpdateStandIn(UpdateReply reply, std::string body = R"({"version":"0.2.19"})") {
        AccountReply r;
        switch (reply) {
        case UpdateReply::Body: r.body = std::move(body); break;
        case UpdateReply::NotJson: r.body = "<html>not json</html>"; break;
        case UpdateReply::NotFound: r = {404, "missing", "application/json", "", false}; break;
        case UpdateReply::Redirect: r = {302, "", "application/json", "/download/elsewhere.json", false}; break;
        case UpdateReply::Stall: r.stall = true; break;
        }
        server_.set_routes({{std::string(update_check::DOCUMENT_PATH), std::move(r)}});
    }

    std::uint16_t port() const { return server_.port(); }
    std::string origin() const { return "https://localhost:" + std::to_string(port()); }
    // Writes the certificate where SSL_CERT_FILE can name it.
    void write_certificate(const std::filesystem::path& file) const { server_.write_certificate(file); }
    int requests() const { return server_.requests(); }

private:
    AccountStandIn server_;
};

}  // namespace morvatel::testing
