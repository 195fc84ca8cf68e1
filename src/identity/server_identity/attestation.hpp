// The operator's signed statement (kind 30420) that a runtime key speaks for
// its server during a window of time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/event.hpp"

namespace morvatel::server_identity {

inline constexpr std::uint32_t ATTESTATION_KIND = 30420;

struct Attestation {
    nostr::Event event;
    std::vector<std::uint16_t> kinds;
    std::string name;
    std::optional<std::string> host;
    nostr::Bytes32 operator_pubkey{};
    nostr::Bytes32 server_pubkey{};
    std::uint64_t valid_from = 0;
    std::uint64_t valid_until = 0;

    // Both ends belong to the window.
    bool within_window(std::uint64_t now) const { return valid_from <= now && now <= valid_until; }
};

struct AttestationError {
    enum class Kind { BadSignature, WrongServerKey, Expired, NotYetValid, BadKind, BadVersion, Malformed };
    Kind kind;
    std::string detail;  // Malformed only

    // "WrongServerKey", or "Malformed(\"missing d\")".
    std::string debug() const;
    bool operator==(const AttestationError&) const = default;
};

namespace attestation {

// Checks id, signature, kind, version and tags; does not read the clock.
std::expected<Attestation, AttestationError> verify_structural(const nostr::Event& event,
                                                               const nostr::Bytes32& expected_server_key);

const std::string* first_tag(const nostr::Tags& tags, std::string_view name);

}  // namespace attestation
}  // namespace morvatel::server_identity
