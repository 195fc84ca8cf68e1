/*
 * Checks an operator's signed attestation and turns its tags into an Attestation.
 * verify_structural proves the event first, by its id, key, signature and kind, and only then
 * reads tags, with parse_unsigned guarding the numbers. Each failure leaves through err with a
 * kind, plus a detail for malformed tags. The time window is parsed but not compared with a clock,
 * so a caller has to follow up with within_window.
 */
#include "identity/server_identity/attestation.hpp"

#include "common/encoding.hpp"

namespace morvatel::server_identity {
namespace {

// An optional "+" then 1+ digits, no larger than `max`.
bool parse_unsigned(std::string_view s, std::uint64_t max, std::uint64_t& out) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v * 10 + d cannot pass max or wrap. With max 65535, "65536"
        // stops at its last digit: 6553 > (65535 - 6) / 10 = 6552. The subtraction needs max to be
        // at least 9.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

std::unexpected<AttestationError> err(AttestationError::Kind k, std::string detail = {}) {
    return std::unexpected(AttestationError{k, std::move(detail)});
}

}  // namespace

std::string AttestationError::debug() const {
    switch (kind) {
        case Kind::BadSignature: return "BadSignature";
        case Kind::WrongServerKey: return "WrongServerKey";
        case Kind::Expired: return "Expired";
        case Kind::NotYetValid: return "NotYetValid";
        case Kind::BadKind: return "BadKind";
        case Kind::BadVersion: return "BadVersion";
        case Kind::Malformed: return "Malformed(\"" + detail + "\")";
    }
    return "Unknown";
}

namespace attestation {

const std::string* first_tag(const nostr::Tags& tags, std::string_view name) {
    return nostr::first_tag_value(tags, name);
}

std::expected<Attestation, AttestationError> verify_structural(const nostr::Event& event,
                                                               const nostr::Bytes32& expected_server_key) {
    using K = AttestationError::Kind;
    // The signature covers only the id, so the id is recomputed from the fields; otherwise changed
    // tags could ride on an old signature.
    if (nostr::event_id(event.pubkey, event.created_at, event.kind, event.tags, event.content) != event.id)
        return err(K::BadSignature);
    if (!nostr::is_valid_xonly(event.pubkey)) return err(K::BadSignature);
    if (!nostr::schnorr_verify(event.pubkey, event.id, event.sig)) return err(K::BadSignature);
    if (event.kind != ATTESTATION_KIND) return err(K::BadKind);
    const std::string* v = first_tag(event.tags, "v");
    if (!v || *v != "1") return err(K::BadVersion);

    const std::string* d = first_tag(event.tags, "d");
    if (!d) return err(K::Malformed, "missing d");
    nostr::Bytes32 server{};
    // The length test keeps the copy below within the 32 bytes of server.
    auto d_bytes = d->size() == 64 ? hex_decode(*d) : fail("d", "length");
    if (!d_bytes) return err(K::Malformed, "bad d pubkey");
    std::copy(d_bytes->begin(), d_bytes->end(), server.begin());
    if (!nostr::is_valid_xonly(server)) return err(K::Malformed, "bad d pubkey");

    Attestation a;
    const std::string* from = first_tag(event.tags, "valid_from");
    if (!from || !parse_unsigned(*from, UINT64_MAX, a.valid_from)) return err(K::Malformed, "valid_from");
    const std::string* until = first_tag(event.tags, "valid_until");
    if (!until || !parse_unsigned(*until, UINT64_MAX, a.valid_until)) return err(K::Malformed, "valid_until");

    // A k tag that is short, not a number or above 65535 is skipped and does not reject the
    // attestation.
    for (const auto& tag : event.tags) {
        std::uint64_t k = 0;
        if (tag.size() >= 2 && tag[0] == "k" && parse_unsigned(tag[1], 65535, k))
            a.kinds.push_back(static_cast<std::uint16_t>(k));
    }
    if (const std::string* name = first_tag(event.tags, "name")) a.name = *name;
    if (const std::string* host = first_tag(event.tags, "host")) a.host = *host;

    // Compared last, so WrongServerKey means that the checks above have passed.
    if (server != expected_server_key) return err(K::WrongServerKey);
    a.event = event;
    a.operator_pubkey = event.pubkey;
    a.server_pubkey = server;
    return a;
}

}  // namespace attestation
}  // namespace morvatel::server_identity
