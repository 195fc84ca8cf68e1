// HMAC-SHA256 (RFC 2104): the one keyed hash the game uses, for the Nostr
// layer's message keys and the world's proof-of-play hashes alike.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace morvatel {

using Mac32 = std::array<std::uint8_t, 32>;

// The MAC of `first` followed by `second` under `key`; keys longer than 64
// bytes are hashed first, as the standard says.
void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> second, std::uint8_t* out);

inline Mac32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Mac32 out;
    hmac_sha256(key, message, {}, out.data());
    return out;
}

}  // namespace morvatel
