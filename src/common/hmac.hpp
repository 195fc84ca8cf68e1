// HMAC-SHA256 (RFC 2104): the one keyed hash the game uses, for the Nostr
// layer's message keys and the world's proof-of-play hashes alike.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <openssl/sha.h>

namespace morvatel {

using Mac32 = std::array<std::uint8_t, 32>;

// A key made ready once: the padded key blocks are hashed up front, so each
// MAC under it costs two SHA-256 blocks rather than four. Worth keeping when
// one key signs many short messages, as the vein walk does.
class HmacSha256Key {
public:
    // Keys longer than 64 bytes are hashed first, as the standard says.
    explicit HmacSha256Key(std::span<const std::uint8_t> key);
    // The MAC of `first` followed by `second`.
    void mac(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, std::uint8_t* out) const;
    Mac32 mac(std::span<const std::uint8_t> message) const {
        Mac32 out;
        mac(message, {}, out.data());
        return out;
    }

private:
    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

// The MAC of `first` followed by `second` under `key`.
inline void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                        std::span<const std::uint8_t> second, std::uint8_t* out) {
    HmacSha256Key(key).mac(first, second, out);
}

inline Mac32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    return HmacSha256Key(key).mac(message);
}

}  // namespace morvatel
