// The dedicated server's own identity: its runtime key pair and, once paired,
// the operator's attestation, kept in the server's identity directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "identity/server_identity/attestation.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"

namespace morvatel::server_identity {

// Every server and client must agree on these two texts.
inline constexpr std::string_view CHALLENGE_DOMAIN_TAG = "morvatel/server-identity/v1:";
inline constexpr std::string_view SERVER_IDENTITY_CONTEXT = "morvatel-join-proof-context";
static_assert(CHALLENGE_DOMAIN_TAG.size() == 28);
static_assert(SERVER_IDENTITY_CONTEXT.size() == 27);

inline constexpr std::string_view RUNTIME_KEY_FILE = "runtime_key.json";
inline constexpr std::string_view ATTESTATION_FILE = "attestation.json";
inline constexpr std::string_view SESSION_FILE = "session.json";

std::span<const std::uint8_t> as_bytes(std::string_view s);

struct ServerIdentity {
    nostr::Keys runtime_keys;
    std::optional<Attestation> attestation;

    // Id and signature by the runtime key, with fresh auxiliary randomness.
    Result<nostr::Event> sign_event(const nostr::UnsignedEvent& draft) const;
    // Deterministic: the same nonce and context give the same signature.
    nostr::Signature sign_challenge(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> context) const;
    // Verifies the event for the runtime key, writes it, then takes it over.
    Status store_attestation(const std::filesystem::path& dir, const nostr::Event& event);
    bool is_verified(std::uint64_t now) const;
    std::optional<std::string> operator_npub() const;
};

namespace store {

// None when the directory holds no runtime key. A missing, damaged or foreign
// attestation loads as none, silently.
Result<std::optional<ServerIdentity>> load(const std::filesystem::path& dir);
Result<ServerIdentity> generate_runtime(const std::filesystem::path& dir);
Status write_0600(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The identity folder: made 0700 whatever the umask; an existing one is left as it is.
Status ensure_private_dir(const std::filesystem::path& dir);
nostr::Bytes32 challenge_msg(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> context);

}  // namespace store
}  // namespace morvatel::server_identity
