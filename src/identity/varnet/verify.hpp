// The server's checks of a player's join auth event and credential.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "identity/varnet/auth_event.hpp"

namespace morvatel::varnet {

enum class VerifyOutcome : std::uint8_t {
    Valid = 0,
    BadSignature = 1,
    IdMismatch = 2,
    WrongKindOrContent = 3,
    ChallengeMismatch = 4,
    OriginMismatch = 5,
    ClockSkew = 6,
    Expired = 7,
    NaturalPersonKey = 8,
    PubkeyMismatch = 9,
};

inline constexpr std::uint32_t MAX_CLOCK_SKEW_SECS = 300;

namespace verify {

bool schnorr_verify_bip340(const Bytes32& pubkey, const Bytes32& msg, std::span<const std::uint8_t> sig);

// The event must carry the expected challenge and one of the server's own
// origins, so a join signed for one server cannot be replayed to another.
VerifyOutcome verify_auth_event(const VarnetAuthEvent& event, std::string_view challenge_hex,
                                std::span<const std::string> accepted_origins, std::uint32_t now);
VerifyOutcome verify_auth_event(const VarnetAuthEvent& event, std::string_view challenge_hex, std::string_view origin,
                                std::uint32_t now);

VerifyOutcome verify_credential(const VarnetCredential& credential, const Bytes32& auth_pubkey, std::uint32_t now);

const std::string* extract_display_name(const Tags& tags);

}  // namespace verify
}  // namespace morvatel::varnet
