// Connect strings: "morvatel://" with a server's npub or host[:port], or a
// plain ws:// or wss:// URL, optionally followed by "#op=" and an operator npub.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.hpp"

namespace morvatel::server_identity {

struct ResolveNpub {
    std::string server_npub;
    bool operator==(const ResolveNpub&) const = default;
};

struct Direct {
    std::string url;
    std::optional<std::string> operator_npub;
    bool operator==(const Direct&) const = default;
};

using ConnectTarget = std::variant<ResolveNpub, Direct>;

inline constexpr std::string_view CONNECT_SCHEME = "morvatel://";

namespace connect {

Result<ConnectTarget> parse_connect_string(std::string_view text);

}  // namespace connect
}  // namespace morvatel::server_identity
