// secp256k1 keys in their BIP-340 x-only form, Schnorr signatures and the
// operating system's random source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/error.hpp"

namespace morvatel::nostr {

using Bytes32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// A secret key. Wiped when it goes away; it has no text form on purpose so that
// it cannot end up in a log line by accident.
struct SecretKey {
    Bytes32 bytes{};

    SecretKey() = default;
    explicit SecretKey(const Bytes32& b) : bytes(b) {}
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();
};

struct Keys {
    SecretKey secret;
    Bytes32 pubkey{};  // x-only
};

// Fills `out` from getrandom(2). The process cannot work without it, so a
// failure stops the process with "OS RNG unavailable".
void os_random(std::span<std::uint8_t> out);
Bytes32 random32();

// Fails for zero and for values not below the group order.
Result<Keys> keys_from_secret(const Bytes32& secret);
Keys generate_keys();

// True when the 32 bytes are the x coordinate of a curve point.
bool is_valid_xonly(const Bytes32& pubkey);

// BIP-340 signature of a message of any length. Without `aux` the signature is
// deterministic (zero auxiliary randomness).
Result<Signature> schnorr_sign(const SecretKey& secret, std::span<const std::uint8_t> msg,
                               const std::optional<Bytes32>& aux = std::nullopt);

// False for an invalid key, a signature that is not 64 bytes, or a failed check.
bool schnorr_verify(const Bytes32& pubkey, std::span<const std::uint8_t> msg, std::span<const std::uint8_t> sig);

// The x coordinate of secret·P, P being the even-y point of `pubkey`.
Result<Bytes32> shared_x(const SecretKey& secret, const Bytes32& pubkey);

Bytes32 sha256(std::span<const std::uint8_t> data);

}  // namespace morvatel::nostr
