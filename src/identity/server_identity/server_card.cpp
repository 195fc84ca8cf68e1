/*
 * Fills a server card from settings and turns it into an event signed with the runtime key. The
 * operator named in it comes from the attestation, so an identity without one yields no card.
 */
#include "identity/server_identity/server_card.hpp"

#include <fmt/format.h>

#include "common/encoding.hpp"

namespace morvatel::server_identity {

ServerCard build_card_from_config(const std::string& host, std::uint16_t port, bool tls, std::string name,
                                  std::string about, std::string region, std::uint16_t player_count,
                                  std::uint16_t max_players, std::uint32_t protocol_version, std::string privacy) {
    ServerCard c;
    // The /ws path is the same one that parse_connect_string appends to a bare host.
    c.endpoints.push_back(fmt::format("{}://{}:{}/ws", tls ? "wss" : "ws", host, port));
    c.name = std::move(name);
    c.about = std::move(about);
    c.region = std::move(region);
    c.player_count = player_count;
    c.max_players = max_players;
    c.protocol_version = protocol_version;
    c.privacy = std::move(privacy);
    return c;
}

std::optional<nostr::Event> build_card_event(const ServerIdentity& identity, const ServerCard& card,
                                             std::uint64_t created_at) {
    if (!identity.attestation) return std::nullopt;
    // Kind 30422 is in Nostr's addressable range, where the newest event for a key and d value
    // replaces older ones; the constant d makes a new card take the place of the last.
    nostr::Tags tags = {{"d", "server"}, {"op", hex_encode(identity.attestation->operator_pubkey)}};
    for (const auto& e : card.endpoints) tags.push_back({"endpoint", e});
    tags.push_back({"name", card.name});
    tags.push_back({"about", card.about});
    tags.push_back({"region", card.region});
    // Current players come first, then the limit: 3 of 16 is written as "3", "16".
    tags.push_back({"players", std::to_string(card.player_count), std::to_string(card.max_players)});
    tags.push_back({"protocol", std::to_string(card.protocol_version)});
    tags.push_back({"privacy", card.privacy});
    auto signed_event = identity.sign_event(nostr::UnsignedEvent{created_at, SERVER_CARD_KIND, std::move(tags), ""});
    if (!signed_event) return std::nullopt;
    return *signed_event;
}

}  // namespace morvatel::server_identity
