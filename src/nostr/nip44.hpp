// NIP-44 version 2 payload encryption between two keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "nostr/keys.hpp"

namespace morvatel::nostr::nip44 {

struct MessageKeys {
    std::array<std::uint8_t, 32> chacha_key{};
    std::array<std::uint8_t, 12> chacha_nonce{};
    std::array<std::uint8_t, 32> hmac_key{};
};

// Symmetric: conversation_key(a, B) == conversation_key(b, A).
Result<Bytes32> conversation_key(const SecretKey& secret, const Bytes32& pubkey);
MessageKeys message_keys(const Bytes32& conversation_key, const Bytes32& nonce);
// Fails outside 1..65535 bytes.
Result<std::size_t> calc_padded_len(std::size_t unpadded);

// The Base64 payload. Without `nonce` a fresh one comes from the OS; a fixed
// nonce is for test vectors only.
Result<std::string> encrypt(std::string_view plaintext, const Bytes32& conversation_key,
                            const std::optional<Bytes32>& nonce = std::nullopt);
Result<std::string> decrypt(std::string_view payload, const Bytes32& conversation_key);

}  // namespace morvatel::nostr::nip44
