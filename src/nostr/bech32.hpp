// Bech32 (BIP-173) and the NIP-19 key texts "npub" and "nsec", with NIP-21's
// "nostr:" prefix. Bech32m checksums and mixed case are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "nostr/keys.hpp"

namespace morvatel::nostr {

struct Bech32Data {
    std::string hrp;
    std::vector<std::uint8_t> data;  // 8-bit bytes
};

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> bytes);
Result<Bech32Data> bech32_decode(std::string_view text);

std::string npub_encode(const Bytes32& pubkey);
// The secret key's text; callers show it to its owner only, never in logs.
std::string nsec_encode(const SecretKey& secret);

// Both accept an optional "nostr:" prefix; a key of the wrong kind is refused.
Result<Bytes32> npub_decode(std::string_view text);
Result<SecretKey> nsec_decode(std::string_view text);

// The text after a leading "nostr:" (NIP-21), or the text itself.
std::string_view strip_nostr_uri(std::string_view text);

}  // namespace morvatel::nostr
