#include "common/hmac.hpp"

#include <openssl/evp.h>
#include <openssl/params.h>

namespace morvatel {

void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> second, std::uint8_t* out) {
    // The one-shot HMAC() fetches its digest each call; a reused MAC object is
    // several times faster for these small inputs.
    thread_local struct Mac {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
        ~Mac() {
            EVP_MAC_CTX_free(ctx);
            EVP_MAC_free(mac);
        }
    } m;
    static char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    // An empty key still needs a valid pointer.
    static const std::uint8_t none = 0;
    EVP_MAC_init(m.ctx, key.empty() ? &none : key.data(), key.size(), params);
    if (!first.empty()) EVP_MAC_update(m.ctx, first.data(), first.size());
    if (!second.empty()) EVP_MAC_update(m.ctx, second.data(), second.size());
    std::size_t len = 0;
    EVP_MAC_final(m.ctx, out, &len, 32);
}

}  // namespace morvatel
