/*
 * Builds the server's identity proof and checks it on the client. identity_proof pairs the stored
 * attestation with a runtime-key signature over the client's nonce. evaluate_server_identity
 * follows the chain back: the attestation ties a server key to an operator, the operator must
 * match the pin, and the challenge signature shows that the peer can sign with that server key.
 */
#include "identity/server_identity/proof.hpp"

#include "common/encoding.hpp"
#include "nostr/bech32.hpp"

namespace morvatel::server_identity {

std::string_view debug_name(ServerProofError e) {
    switch (e) {
        case ServerProofError::Malformed: return "Malformed";
        case ServerProofError::AttestationInvalid: return "AttestationInvalid";
        case ServerProofError::OperatorMismatch: return "OperatorMismatch";
        case ServerProofError::BadChallengeSig: return "BadChallengeSig";
    }
    return "Unknown";
}

namespace proof {
namespace {

ServerIdentityCheck refused(ServerProofError e) {
    return {ServerIdentityCheck::Kind::Refused, "server identity check failed: " + std::string(debug_name(e))};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_nonce(std::string_view nonce_hex) {
    if (nonce_hex.size() < 2) return std::nullopt;
    auto bytes = hex_decode(nonce_hex);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<ServerIdentityProof> identity_proof(const ServerIdentity& identity, std::span<const std::uint8_t> nonce,
                                                  std::span<const std::uint8_t> context) {
    if (!identity.attestation) return std::nullopt;
    ServerIdentityProof p;
    // The window is not checked here, so an expired attestation is still sent and the client
    // refuses it.
    p.attestation = nostr::event_to_json(identity.attestation->event);
    auto sig = identity.sign_challenge(nonce, context);
    p.signature.assign(sig.begin(), sig.end());
    return p;
}

ServerIdentityCheck evaluate_server_identity(const std::optional<std::string>& pinned_operator_npub,
                                             const std::optional<ServerIdentityProof>& proof,
                                             std::span<const std::uint8_t> nonce, std::uint64_t now) {
    using E = ServerProofError;
    // Without a pin the proof is not even parsed, so a malformed one cannot cause a refusal.
    if (!pinned_operator_npub) return {ServerIdentityCheck::Kind::Unpinned, {}};
    if (!proof) return {ServerIdentityCheck::Kind::Refused, std::string(NO_PROOF_REASON)};
    auto event = nostr::event_from_json(proof->attestation);
    if (!event) return refused(E::Malformed);
    const std::string* d = attestation::first_tag(event->tags, "d");
    if (!d || d->size() != 64) return refused(E::Malformed);
    auto d_bytes = hex_decode(*d);
    if (!d_bytes) return refused(E::Malformed);
    nostr::Bytes32 server{};
    std::copy(d_bytes->begin(), d_bytes->end(), server.begin());

    // The expected key comes from the event's own d tag, so this call cannot report
    // WrongServerKey; the challenge signature below is what ties the key to the peer.
    auto a = attestation::verify_structural(*event, server);
    if (!a || !a->within_window(now)) return refused(E::AttestationInvalid);
    std::string op = nostr::npub_encode(a->operator_pubkey);
    // Compared as text, so the pin has to be written exactly as npub_encode writes it.
    if (op != *pinned_operator_npub) return refused(E::OperatorMismatch);
    if (proof->signature.size() != 64) return refused(E::Malformed);
    // The context is fixed here, so a signature made by identity_proof with another context ends
    // as BadChallengeSig.
    nostr::Bytes32 digest = store::challenge_msg(nonce, as_bytes(SERVER_IDENTITY_CONTEXT));
    if (!nostr::schnorr_verify(server, digest, proof->signature)) return refused(E::BadChallengeSig);
    return {ServerIdentityCheck::Kind::Verified, op};
}

}  // namespace proof
}  // namespace morvatel::server_identity
