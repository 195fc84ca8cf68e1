// The server's identity proof in the join accept: built by the server from its
// attestation and runtime key, checked by the client against a pinned operator.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "identity/server_identity/store.hpp"
#include "nostr/varnet_wire.hpp"

namespace morvatel::server_identity {

enum class ServerProofError { Malformed, AttestationInvalid, OperatorMismatch, BadChallengeSig };

std::string_view debug_name(ServerProofError e);

struct ServerIdentityCheck {
    enum class Kind { Unpinned, Verified, Refused };
    Kind kind = Kind::Unpinned;
    std::string text;  // the operator's npub when verified, the reason when refused

    bool operator==(const ServerIdentityCheck&) const = default;
};

inline constexpr std::string_view NO_PROOF_REASON = "you pinned an operator, but this server offered no identity proof";

namespace proof {

// The nonce bytes of a join request's nonce text: an even number of hex
// digits, at least two. None otherwise, and the server offers no proof.
std::optional<std::vector<std::uint8_t>> decode_nonce(std::string_view nonce_hex);

std::optional<ServerIdentityProof> identity_proof(const ServerIdentity& identity, std::span<const std::uint8_t> nonce,
                                                  std::span<const std::uint8_t> context);

ServerIdentityCheck evaluate_server_identity(const std::optional<std::string>& pinned_operator_npub,
                                             const std::optional<ServerIdentityProof>& proof,
                                             std::span<const std::uint8_t> nonce, std::uint64_t now);

}  // namespace proof
}  // namespace morvatel::server_identity
