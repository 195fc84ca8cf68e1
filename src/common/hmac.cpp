// The block-level SHA-256 calls are marked deprecated in favour of EVP, whose
// contexts allocate on every copy; a keyed HMAC needs cheap copies.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/hmac.hpp"

#include <cstring>

namespace morvatel {

HmacSha256Key::HmacSha256Key(std::span<const std::uint8_t> key) {
    std::uint8_t block[SHA256_CBLOCK] = {};
    if (key.size() > sizeof block) SHA256(key.data(), key.size(), block);
    else if (!key.empty()) std::memcpy(block, key.data(), key.size());
    std::uint8_t pad[SHA256_CBLOCK];
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x36;
    SHA256_Init(&inner_);
    SHA256_Update(&inner_, pad, sizeof pad);
    for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x5c;
    SHA256_Init(&outer_);
    SHA256_Update(&outer_, pad, sizeof pad);
}

void HmacSha256Key::mac(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                        std::uint8_t* out) const {
    SHA256_CTX c = inner_;
    if (!first.empty()) SHA256_Update(&c, first.data(), first.size());
    if (!second.empty()) SHA256_Update(&c, second.data(), second.size());
    std::uint8_t inner_digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(inner_digest, &c);
    c = outer_;
    SHA256_Update(&c, inner_digest, sizeof inner_digest);
    SHA256_Final(out, &c);
}

}  // namespace morvatel
