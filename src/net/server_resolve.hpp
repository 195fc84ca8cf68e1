// Finding a server by its operator's key: the operator's newest attestation
// names the server's runtime key, whose newest card lists its endpoints. The
// pure part reads lists of event texts; resolve_by_npub asks relays for them.
// Nothing here authenticates the server: the pinned join does that.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel::server_resolve {

inline constexpr std::uint16_t ATTESTATION_KIND = 30420;
inline constexpr std::uint16_t CARD_KIND = 30422;
inline constexpr std::string_view SUBSCRIPTION_ID = "mor-resolve";
inline constexpr auto READ_WINDOW = std::chrono::seconds(5);

struct RawEvent {
    std::string pubkey;
    std::uint64_t created_at = 0;
    std::uint16_t kind = 0;
    std::vector<std::vector<std::string>> tags;
    std::string content;
};

struct ResolvedServer {
    std::string operator_npub;
    std::string name;
    std::vector<std::string> endpoints;
    std::string about;
    std::string region;
    std::uint16_t players_cur = 0;
    std::uint16_t players_max = 0;
    std::uint32_t protocol = 0;
    std::string privacy;
};

enum class ResolveError { NoAttestation, NoCard, OperatorMismatch, NoEndpoint };

// Unreadable texts (a repeated key, a value of the wrong type, trailing text) are left out.
std::vector<RawEvent> parse_raw_events(const std::vector<std::string>& texts);
// The newest of that kind by that author; on a tie the later one.
const RawEvent* newest_by_author(const std::vector<RawEvent>& events, std::uint16_t kind, std::string_view author);
std::optional<std::string> delegate_runtime_hex(const std::vector<RawEvent>& events, std::uint16_t kind,
                                                std::string_view operator_hex);

struct Resolution {
    std::optional<ResolvedServer> server;
    std::optional<ResolveError> error;
};
Resolution resolve_from_raw(std::string_view operator_hex, std::string_view operator_npub,
                            const std::vector<RawEvent>& attestations, const std::vector<RawEvent>& cards);

// One query: the event texts the relay sends until EOSE, anything but text,
// an error, or `window` after the request went out. Never fails.
std::vector<std::string> query_events(const std::string& relay_url, std::uint16_t kind, std::string_view author,
                                      std::chrono::milliseconds window = READ_WINDOW);

// The whole resolution over the relays in order; blocking, so it runs on a worker.
// "bad operator npub: {}" before any connection, "could not resolve {} on any relay" at the end.
Result<ResolvedServer> resolve_by_npub(const std::string& key_text, const std::vector<std::string>& relays,
                                       std::chrono::milliseconds window = READ_WINDOW);

}  // namespace morvatel::server_resolve
