/*
 * Creates and checks secp256k1 keys, signs, verifies and derives shared values through one
 * process-wide library context, with randomness from the operating system. Keys are held as raw
 * bytes, and each operation rebuilds the library's own key objects from them. The first use of the
 * context draws a seed from os_random, so even verification depends on the random source once.
 * Unusable keys come back as errors or false, while a failing random source ends the process.
 */
#include "nostr/keys.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

namespace morvatel::nostr {
namespace {

// Built once and only read afterwards, which libsecp256k1 allows from any thread.
const secp256k1_context* ctx() {
    // The language runs this initializer once even if several threads arrive together. Randomizing
    // writes to the context, so it has to finish in here, before the pointer is shared. The
    // context is kept until the process ends.
    static const secp256k1_context* c = [] {
        secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        unsigned char seed[32];
        os_random(seed);
        if (!secp256k1_context_randomize(made, seed)) std::abort();
        OPENSSL_cleanse(seed, sizeof seed);
        return made;
    }();
    return c;
}

[[noreturn]] void rng_failed() {
    std::fputs("OS RNG unavailable\n", stderr);
    std::abort();
}

bool fill_from_device(std::span<std::uint8_t> out) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    // read may return fewer bytes than asked or be interrupted by a signal, so the loop resumes at
    // `done`. End of file counts as failure, or the loop would never finish.
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

// Handed to secp256k1_ecdh in place of its default, which hashes the point. It keeps the bare x
// coordinate, ignores y, and returns 1 for success.
int copy_x_only(unsigned char* output, const unsigned char* x32, const unsigned char*, void*) {
    std::memcpy(output, x32, 32);
    return 1;
}

}  // namespace

// Each copy wipes its own bytes. A plain memset here could be optimised away, since the object is
// never read again.
SecretKey::~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

void os_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // With flags 0 the call waits until the kernel's generator is seeded. Large requests can
        // come back short, hence the loop.
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The kernel lacks the call, so the device fills whatever is still missing.
            if (errno == ENOSYS) {
                if (!fill_from_device(out.subspan(done))) rng_failed();
                return;
            }
            rng_failed();
        }
        done += static_cast<std::size_t>(n);
    }
}

Bytes32 random32() {
    Bytes32 b;
    os_random(b);
    return b;
}

Result<Keys> keys_from_secret(const Bytes32& secret) {
    secp256k1_keypair kp;
    if (!secp256k1_keypair_create(ctx(), &kp, secret.data())) return fail("secret key", "zero or not below the group order");
    secp256k1_xonly_pubkey xonly;
    if (!secp256k1_keypair_xonly_pub(ctx(), &xonly, nullptr, &kp)) return fail("secret key", "no public key");
    Keys k;
    k.secret.bytes = secret;
    secp256k1_xonly_pubkey_serialize(ctx(), k.pubkey.data(), &xonly);
    // The keypair object contains the secret as well, so it is wiped once the public key has been
    // taken from it.
    OPENSSL_cleanse(&kp, sizeof kp);
    return k;
}

// Random bytes are refused only if zero or not below the group order, which is so close to 2^256
// that a second round is practically never needed.
Keys generate_keys() {
    for (;;) {
        SecretKey candidate(random32());
        if (auto k = keys_from_secret(candidate.bytes)) return std::move(*k);
    }
}

bool is_valid_xonly(const Bytes32& pubkey) {
    secp256k1_xonly_pubkey x;
    return secp256k1_xonly_pubkey_parse(ctx(), &x, pubkey.data()) == 1;
}

Result<Signature> schnorr_sign(const SecretKey& secret, std::span<const std::uint8_t> msg,
                               const std::optional<Bytes32>& aux) {
    secp256k1_keypair kp;
    if (!secp256k1_keypair_create(ctx(), &kp, secret.bytes.data())) return fail("sign", "invalid secret key");
    secp256k1_schnorrsig_extraparams params = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    Bytes32 aux_bytes{};
    if (aux) aux_bytes = *aux;
    // The library keeps only this pointer, so aux_bytes must live until signing is done.
    params.ndata = aux_bytes.data();
    Signature sig{};
    int ok = secp256k1_schnorrsig_sign_custom(ctx(), sig.data(), msg.data(), msg.size(), &kp, &params);
    // Wiped before the result is tested, so a failed signing clears it too.
    OPENSSL_cleanse(&kp, sizeof kp);
    if (!ok) return fail("sign", "signing failed");
    return sig;
}

bool schnorr_verify(const Bytes32& pubkey, std::span<const std::uint8_t> msg, std::span<const std::uint8_t> sig) {
    // The library takes a bare pointer and reads 64 bytes, so a shorter span would be read past
    // its end.
    if (sig.size() != 64) return false;
    secp256k1_xonly_pubkey x;
    if (!secp256k1_xonly_pubkey_parse(ctx(), &x, pubkey.data())) return false;
    return secp256k1_schnorrsig_verify(ctx(), sig.data(), msg.data(), msg.size(), &x) == 1;
}

// Two parties get the same value from each other's public keys although the sign of y is dropped,
// because a point and its negative share one x. The result is not hashed.
Result<Bytes32> shared_x(const SecretKey& secret, const Bytes32& pubkey) {
    if (!secp256k1_ec_seckey_verify(ctx(), secret.bytes.data())) return fail("shared key", "invalid secret key");
    // An x-only key stands for the point with even y: prefix 0x02.
    unsigned char compressed[33];
    compressed[0] = 0x02;
    std::memcpy(compressed + 1, pubkey.data(), 32);
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_parse(ctx(), &pk, compressed, sizeof compressed)) return fail("shared key", "invalid public key");
    Bytes32 out{};
    if (!secp256k1_ecdh(ctx(), out.data(), &pk, secret.bytes.data(), copy_x_only, nullptr))
        return fail("shared key", "point multiplication failed");
    return out;
}

Bytes32 sha256(std::span<const std::uint8_t> data) {
    Bytes32 out;
    SHA256(data.data(), data.size(), out.data());
    return out;
}

}  // namespace morvatel::nostr
