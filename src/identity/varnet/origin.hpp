// Origin texts that bind a signed join to one server. The client signs the
// origin it dialled; the server accepts only the origins under which it is
// reachable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "nostr/keys.hpp"

namespace morvatel::varnet {

// "scheme://host[:port]" of a URL: scheme and host in small letters, the path
// dropped, and the port dropped when it is the scheme's default.
Result<std::string> origin_of_url(std::string_view url);

// The origin of a server found by its runtime key: "nostr:" + its npub.
std::string origin_of_server_key(const nostr::Bytes32& runtime_pubkey);

struct ServerOriginConfig {
    std::optional<std::string> public_host;     // the operator's --public-host
    std::optional<std::uint16_t> public_port;   // the port players dial, when not the scheme's default
    std::uint16_t listen_port = 0;              // the port the server itself listens on
    bool include_local = false;                 // loopback and LAN forms, for players on this machine or network
    std::vector<std::string> lan_hosts;         // addresses of this machine on the LAN
    std::optional<nostr::Bytes32> runtime_key;  // the server's own key, when it has one
};

// Every origin text the server accepts in a join event, in ws, wss and https forms.
std::vector<std::string> server_origins(const ServerOriginConfig& config);

}  // namespace morvatel::varnet
