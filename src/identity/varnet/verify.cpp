/*
 * Decides whether a signed join event or credential is acceptable and reports the first check that
 * failed. Both paths compare plain fields first, then recompute the id from those fields, and
 * verify the signature over the id last. The id comparison is what ties the fields to the
 * signature. The caller supplies the time, and nothing is kept between calls.
 */
#include "identity/varnet/verify.hpp"

#include <algorithm>

#include "nostr/keys.hpp"

namespace morvatel::varnet::verify {
namespace {

// An optional "+" then 1+ digits, at most 4294967295.
bool parse_u32(std::string_view s, std::uint32_t& out) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so v cannot overflow 64 bits however long the text is;
        // 4294967296 fails at its last digit.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

bool schnorr_verify_bip340(const Bytes32& pubkey, const Bytes32& msg, std::span<const std::uint8_t> sig) {
    return nostr::schnorr_verify(pubkey, msg, sig);
}

VerifyOutcome verify_auth_event(const VarnetAuthEvent& event, std::string_view challenge_hex,
                                std::span<const std::string> accepted_origins, std::uint32_t now) {
    if (event.kind != AUTH_EVENT_KIND || !event.content.empty()) return VerifyOutcome::WrongKindOrContent;
    if (event.natural_person) return VerifyOutcome::NaturalPersonKey;
    if (event.tags.empty()) return VerifyOutcome::ChallengeMismatch;
    bool challenge_seen = false, origin_seen = false;
    // Tags may come in any order, and those of another length or name are passed over. One
    // matching challenge and one matching origin are enough.
    for (const auto& tag : event.tags) {
        if (tag.size() != 2) continue;
        if (tag[0] == "challenge" && tag[1] == challenge_hex) challenge_seen = true;
        if (tag[0] == "origin" && std::find(accepted_origins.begin(), accepted_origins.end(), tag[1]) != accepted_origins.end())
            origin_seen = true;
    }
    if (!challenge_seen) return VerifyOutcome::ChallengeMismatch;
    if (!origin_seen) return VerifyOutcome::OriginMismatch;
    // Unsigned subtraction would wrap with the larger value on the right, so the order is chosen
    // first. With now at 1000, an event from 1300 passes and one from 1301 does not.
    std::uint32_t skew = event.created_at > now ? event.created_at - now : now - event.created_at;
    if (skew > MAX_CLOCK_SKEW_SECS) return VerifyOutcome::ClockSkew;
    if (canonical_id(event.pubkey, event.created_at, AUTH_EVENT_KIND, event.tags, "") != event.id)
        return VerifyOutcome::IdMismatch;
    if (!schnorr_verify_bip340(event.pubkey, event.id, event.sig)) return VerifyOutcome::BadSignature;
    return VerifyOutcome::Valid;
}

VerifyOutcome verify_auth_event(const VarnetAuthEvent& event, std::string_view challenge_hex, std::string_view origin,
                                std::uint32_t now) {
    // The span points at this copy, so it has to live until the call returns.
    const std::string one(origin);
    return verify_auth_event(event, challenge_hex, std::span(&one, 1), now);
}

VerifyOutcome verify_credential(const VarnetCredential& credential, const Bytes32& auth_pubkey, std::uint32_t now) {
    if (credential.kind != CREDENTIAL_KIND) return VerifyOutcome::WrongKindOrContent;
    if (credential.pubkey != auth_pubkey) return VerifyOutcome::PubkeyMismatch;
    for (const auto& tag : credential.tags) {
        if (tag.size() != 2 || tag[0] != "expires") continue;
        std::uint32_t expires = 0;
        // Text that does not parse counts as expired, and so does a time equal to now. Without
        // such a tag no expiry applies.
        if (!parse_u32(tag[1], expires) || expires <= now) return VerifyOutcome::Expired;
    }
    if (canonical_id(credential.pubkey, credential.created_at, CREDENTIAL_KIND, credential.tags, credential.content) !=
        credential.id)
        return VerifyOutcome::IdMismatch;
    if (!schnorr_verify_bip340(credential.pubkey, credential.id, credential.sig)) return VerifyOutcome::BadSignature;
    return VerifyOutcome::Valid;
}

// The pointer leads into the caller's tags and lasts only as long as they do; the first match
// wins.
const std::string* extract_display_name(const Tags& tags) {
    for (const auto& tag : tags)
        if (tag.size() == 2 && tag[0] == "display-name") return &tag[1];
    return nullptr;
}

}  // namespace morvatel::varnet::verify
