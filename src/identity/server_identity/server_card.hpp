// The server card (kind 30422): where an announced server is joined and what
// it is, signed by the runtime key and naming the operator of the attestation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identity/server_identity/store.hpp"

namespace morvatel::server_identity {

inline constexpr std::uint32_t SERVER_CARD_KIND = 30422;
inline constexpr std::uint32_t CARD_PROTOCOL_VERSION = 58;

struct ServerCard {
    std::vector<std::string> endpoints;
    std::string name;
    std::string about;
    std::string region;
    std::uint16_t player_count = 0;
    std::uint16_t max_players = 0;
    std::uint32_t protocol_version = CARD_PROTOCOL_VERSION;
    std::string privacy = "none";

    bool operator==(const ServerCard&) const = default;
};

ServerCard build_card_from_config(const std::string& host, std::uint16_t port, bool tls, std::string name,
                                  std::string about, std::string region, std::uint16_t player_count,
                                  std::uint16_t max_players, std::uint32_t protocol_version, std::string privacy);

// None without an attestation or when signing fails.
std::optional<nostr::Event> build_card_event(const ServerIdentity& identity, const ServerCard& card,
                                             std::uint64_t created_at);

}  // namespace morvatel::server_identity
