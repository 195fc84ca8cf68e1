/*
 * Encrypts and authenticates texts between two key holders as Base64 payloads. conversation_key
 * derives a lasting key from the shared curve secret, and message_keys expands it with a
 * per-message nonce into cipher key, cipher nonce and MAC key. encrypt pads, enciphers and appends
 * an HMAC; decrypt goes the other way and checks the HMAC before deciphering. The decoded layout
 * is version (1 byte), nonce (32), ciphertext, MAC (32).
 */
#include "nostr/nip44.hpp"

#include <bit>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "common/encoding.hpp"
#include "common/hmac.hpp"

namespace morvatel::nostr::nip44 {
namespace {

constexpr std::uint8_t VERSION = 2;
constexpr std::size_t MIN_PLAINTEXT = 1;
// The length prefix has two bytes, so 65535 is the longest text it can express.
constexpr std::size_t MAX_PLAINTEXT = 65535;

// XORs the input with a keystream, so the same call both enciphers and deciphers. The counter
// bytes of the IV stay zero, which starts each message at block 0.
void chacha20(const MessageKeys& k, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    // OpenSSL's ChaCha20 IV is a 32-bit little-endian block counter then the nonce.
    std::uint8_t iv[16] = {0};
    std::memcpy(iv + 4, k.chacha_nonce.data(), 12);
    // Fetched and allocated once per thread, so threads never share a context; the init call below
    // sets key and IV afresh for each message.
    thread_local struct Cipher {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ~Cipher() {
            EVP_CIPHER_CTX_free(ctx);
            EVP_CIPHER_free(cipher);
        }
    } c;
    EVP_EncryptInit_ex2(c.ctx, c.cipher, k.chacha_key.data(), iv, nullptr);
    int outl = 0;
    EVP_EncryptUpdate(c.ctx, out, &outl, in, static_cast<int>(n));
}

}  // namespace

Result<Bytes32> conversation_key(const SecretKey& secret, const Bytes32& pubkey) {
    auto x = shared_x(secret, pubkey);
    if (!x) return std::unexpected(x.error());
    static const std::uint8_t SALT[] = {'n', 'i', 'p', '4', '4', '-', 'v', '2'};
    Bytes32 out;
    hmac_sha256(SALT, *x, {}, out.data());
    OPENSSL_cleanse(x->data(), x->size());
    return out;
}

MessageKeys message_keys(const Bytes32& conversation_key, const Bytes32& nonce) {
    // HKDF-expand to 76 bytes with the nonce as info.
    std::uint8_t okm[96];
    std::uint8_t block[32 + 32 + 1];
    std::size_t prev = 0;
    // Each HMAC covers the previous block, the nonce and the counter byte: 33 bytes in round one,
    // which has no previous block, and 65 after that. Three rounds give 96 bytes, of which 32 + 12
    // + 32 = 76 are used.
    for (std::uint8_t i = 1; i <= 3; ++i) {
        std::size_t n = prev;
        if (prev) std::memcpy(block, okm + (i - 2) * 32, 32);
        std::memcpy(block + n, nonce.data(), 32);
        n += 32;
        block[n++] = i;
        hmac_sha256(conversation_key, std::span(block, n), {}, okm + (i - 1) * 32);
        prev = 32;
    }
    MessageKeys k;
    std::memcpy(k.chacha_key.data(), okm, 32);
    std::memcpy(k.chacha_nonce.data(), okm + 32, 12);
    std::memcpy(k.hmac_key.data(), okm + 44, 32);
    OPENSSL_cleanse(okm, sizeof okm);
    return k;
}

Result<std::size_t> calc_padded_len(std::size_t unpadded) {
    if (unpadded < MIN_PLAINTEXT || unpadded > 65536) return fail("nip44", "message length out of range");
    if (unpadded <= 32) return std::size_t{32};
    // Longer texts round up to a chunk that grows with their size. For 300, bit_width(299) is 9,
    // so next_power is 512, chunk is 64 and the result is 64 * (4 + 1) = 320. Subtracting 1 keeps
    // exact multiples in place: 320 stays 320.
    std::size_t next_power = std::size_t{1} << (std::bit_width(unpadded - 1));
    std::size_t chunk = next_power <= 256 ? 32 : next_power / 8;
    return chunk * ((unpadded - 1) / chunk + 1);
}

Result<std::string> encrypt(std::string_view plaintext, const Bytes32& conversation_key,
                            const std::optional<Bytes32>& nonce) {
    if (plaintext.size() < MIN_PLAINTEXT || plaintext.size() > MAX_PLAINTEXT)
        return fail("nip44", "plaintext must be 1 to 65535 bytes");
    Bytes32 n = nonce ? *nonce : random32();
    MessageKeys k = message_keys(conversation_key, n);
    std::size_t padded = *calc_padded_len(plaintext.size());
    std::vector<std::uint8_t> buf(2 + padded, 0);
    buf[0] = static_cast<std::uint8_t>(plaintext.size() >> 8);
    buf[1] = static_cast<std::uint8_t>(plaintext.size() & 0xff);
    std::memcpy(buf.data() + 2, plaintext.data(), plaintext.size());

    std::vector<std::uint8_t> out(1 + 32 + buf.size() + 32);
    out[0] = VERSION;
    std::memcpy(out.data() + 1, n.data(), 32);
    chacha20(k, buf.data(), buf.size(), out.data() + 33);
    hmac_sha256(k.hmac_key, n, std::span(out.data() + 33, buf.size()), out.data() + 33 + buf.size());
    OPENSSL_cleanse(&k, sizeof k);
    return base64_encode(out);
}

Result<std::string> decrypt(std::string_view payload, const Bytes32& conversation_key) {
    if (payload.empty() || payload[0] == '#') return fail("nip44", "unknown encryption version");
    // The bounds follow from the padding: the smallest message is 1 + 32 + (2 + 32) + 32 = 99
    // bytes, or 132 in Base64, and the largest 1 + 32 + (2 + 65536) + 32 = 65603, or 87472.
    if (payload.size() < 132 || payload.size() > 87472) return fail("nip44", "invalid payload size");
    auto data = base64_decode(payload);
    if (!data) return fail("nip44", "invalid base64");
    if (data->size() < 99 || data->size() > 65603) return fail("nip44", "invalid data size");
    if ((*data)[0] != VERSION) return fail("nip44", "unknown encryption version " + std::to_string((*data)[0]));
    Bytes32 n;
    std::memcpy(n.data(), data->data() + 1, 32);
    const std::size_t clen = data->size() - 65;
    const std::uint8_t* ciphertext = data->data() + 33;
    const std::uint8_t* mac = data->data() + 33 + clen;
    MessageKeys k = message_keys(conversation_key, n);
    std::uint8_t expect[32];
    hmac_sha256(k.hmac_key, n, std::span(ciphertext, clen), expect);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
    // much of a MAC matched.
    if (CRYPTO_memcmp(expect, mac, 32) != 0) {
        OPENSSL_cleanse(&k, sizeof k);
        return fail("nip44", "invalid MAC");
    }
    std::vector<std::uint8_t> padded(clen);
    chacha20(k, ciphertext, clen, padded.data());
    OPENSSL_cleanse(&k, sizeof k);
    if (clen < 2) return fail("nip44", "invalid padding");
    std::size_t len = (static_cast<std::size_t>(padded[0]) << 8) | padded[1];
    if (len < MIN_PLAINTEXT || 2 + len > clen) return fail("nip44", "invalid padding");
    auto want = calc_padded_len(len);
    // The ciphertext must have exactly the size encrypt would give this length: a length of 5
    // requires clen to be 34.
    if (!want || clen != 2 + *want) return fail("nip44", "invalid padding");
    return std::string(reinterpret_cast<const char*>(padded.data() + 2), len);
}

}  // namespace morvatel::nostr::nip44
