// One HTTPS GET with a deadline over the whole exchange: the certificate and
// the host name are always checked, redirects are not followed, and a body
// over its limit is refused before it is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvatel {

struct HttpsTarget {
    std::string host;
    std::string port = "443";
    std::string target = "/";
};

struct HttpsOptions {
    std::chrono::steady_clock::duration limit;
    std::size_t body_limit = 0;
    // Extra trusted certificates beside the system's (tests).
    std::string ca_file;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpsAnswer {
    unsigned status = 0;
    std::string content_type;
    std::string body;
};

// Nothing when the exchange fails, times out or the body is over its limit;
// any status that arrives whole is an answer.
std::optional<HttpsAnswer> https_get(const HttpsTarget& where, const HttpsOptions& options);

}  // namespace morvatel
