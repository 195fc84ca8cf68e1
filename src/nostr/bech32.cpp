/*
 * Converts bytes to Bech32 text and back, and wraps that for 32-byte keys under the "npub" and
 * "nsec" prefixes. Encoding regroups the bytes into 5-bit digits and appends six checksum digits
 * computed over the prefix and the data. Decoding runs the other way and regroups only after the
 * characters, the separator and the checksum have passed. Both key decoders go through decode_key,
 * which also checks the prefix and the length.
 */
#include "nostr/bech32.hpp"

#include <openssl/crypto.h>

namespace morvatel::nostr {
namespace {

// A character's position is its 5-bit value: 'q' is 0, 'p' is 1, 'l' is 31. The encoder indexes
// this table and the decoder searches it, so reordering it changes both.
const char CHARSET[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t BECH32_CONST = 1;
// Bech32 texts have no hard length limit in NIP-19; this only bounds work.
constexpr std::size_t MAX_TEXT = 5000;

// Keeps a 30-bit remainder. The five bits about to be shifted out select which GEN words are
// folded back in, and masking to 25 bits first keeps the shifted value within 30 bits.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
    static constexpr std::uint32_t GEN[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : values) {
        std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1) chk ^= GEN[i];
    }
    return chk;
}

// Puts the prefix under the checksum as 5-bit values: the high three bits of each character, a
// zero, then the low five bits. "npub" gives 3 3 3 3 0 14 16 21 2.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
    std::vector<std::uint8_t> out;
    out.reserve(hrp.size() * 2 + 1);
    for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
    out.push_back(0);
    for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
    return out;
}

// Regroups bits; `pad` for encoding, strict zero-padding check for decoding.
bool convert_bits(std::span<const std::uint8_t> in, int from, int to, bool pad, std::vector<std::uint8_t>& out) {
    // acc is never cleared: old bits drift off the top, and only the lowest `bits` of them are
    // still pending. Encoding the single byte 0xFF emits 31, then pads the remaining 111 with two
    // zeros to 28.
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t maxv = (1u << to) - 1;
    for (std::uint8_t v : in) {
        if ((v >> from) != 0) return false;
        acc = (acc << from) | v;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
        }
    }
    // A 32-byte key takes 52 digits, or 260 bits, so decoding leaves four spare bits, which must
    // be zero. Five or more spare bits would mean a superfluous digit.
    if (pad) {
        if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
    } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
        return false;
    }
    return true;
}

Result<Bytes32> decode_key(std::string_view text, std::string_view want_hrp) {
    auto d = bech32_decode(strip_nostr_uri(text));
    if (!d) return std::unexpected(d.error());
    // Without this check a secret key's text would pass as a public key, since both hold 32 bytes.
    if (d->hrp != want_hrp) return fail("bech32", "expected a \"" + std::string(want_hrp) + "\" key, found \"" + d->hrp + "\"");
    if (d->data.size() != 32) return fail("bech32", "a key holds 32 bytes");
    Bytes32 out;
    std::copy(d->data.begin(), d->data.end(), out.begin());
    OPENSSL_cleanse(d->data.data(), d->data.size());
    return out;
}

}  // namespace

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> data;
    convert_bits(bytes, 8, 5, true, data);
    std::vector<std::uint8_t> values = hrp_expand(hrp);
    values.insert(values.end(), data.begin(), data.end());
    // Six zero digits hold the checksum's place; the remainder computed over them is what makes
    // the finished text check out to BECH32_CONST.
    values.insert(values.end(), 6, 0);
    std::uint32_t mod = polymod(values) ^ BECH32_CONST;
    std::string out(hrp);
    out.push_back('1');
    for (std::uint8_t d : data) out.push_back(CHARSET[d]);
    // The highest digit goes first: the shift runs 25, 20, down to 0.
    for (int i = 0; i < 6; ++i) out.push_back(CHARSET[(mod >> (5 * (5 - i))) & 31]);
    return out;
}

Result<Bech32Data> bech32_decode(std::string_view text) {
    if (text.size() > MAX_TEXT) return fail("bech32", "text too long");
    bool lower = false, upper = false;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126) return fail("bech32", "character out of range");
        if (c >= 'a' && c <= 'z') lower = true;
        if (c >= 'A' && c <= 'Z') upper = true;
    }
    if (lower && upper) return fail("bech32", "mixed case");
    // The last '1' separates, because a prefix may contain '1' while CHARSET does not. At least
    // six checksum characters must follow, so a four-letter prefix needs a text of 11 or more.
    std::size_t sep = text.rfind('1');
    if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size())
        return fail("bech32", "missing separator or checksum");
    std::string hrp;
    // The checksum is defined over the lower-case prefix, so an all-capitals text decodes to the
    // same result.
    for (char c : text.substr(0, sep)) hrp.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    std::vector<std::uint8_t> data;
    for (char c : text.substr(sep + 1)) {
        char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        const char* p = nullptr;
        for (const char* q = CHARSET; *q; ++q)
            if (*q == l) p = q;
        if (!p) return fail("bech32", "invalid data character");
        data.push_back(static_cast<std::uint8_t>(p - CHARSET));
    }
    std::vector<std::uint8_t> values = hrp_expand(hrp);
    values.insert(values.end(), data.begin(), data.end());
    std::uint32_t mod = polymod(values);
    if (mod != BECH32_CONST) {
        if (mod == 0x2bc830a3) return fail("bech32", "bech32m checksum is not accepted");
        return fail("bech32", "bad checksum");
    }
    // Drops the checksum digits; the separator check above guarantees that six are there.
    data.resize(data.size() - 6);
    Bech32Data out;
    out.hrp = std::move(hrp);
    if (!convert_bits(data, 5, 8, false, out.data)) return fail("bech32", "bad padding");
    return out;
}

std::string npub_encode(const Bytes32& pubkey) { return bech32_encode("npub", pubkey); }

std::string nsec_encode(const SecretKey& secret) { return bech32_encode("nsec", secret.bytes); }

Result<Bytes32> npub_decode(std::string_view text) { return decode_key(text, "npub"); }

Result<SecretKey> nsec_decode(std::string_view text) {
    // Secret keys never travel as nostr: links.
    if (strip_nostr_uri(text).size() != text.size()) return fail("bech32", "an nsec is not a nostr: link");
    auto k = decode_key(text, "nsec");
    if (!k) return std::unexpected(k.error());
    SecretKey s(*k);
    // The plain array has no wiping destructor, unlike SecretKey, so it is cleared by hand once
    // copied.
    OPENSSL_cleanse(k->data(), k->size());
    return s;
}

// Returns a view into the caller's text, which must outlive it. The match is case-sensitive and
// removes one prefix at most.
std::string_view strip_nostr_uri(std::string_view text) {
    constexpr std::string_view PREFIX = "nostr:";
    if (text.starts_with(PREFIX)) return text.substr(PREFIX.size());
    return text;
}

}  // namespace morvatel::nostr
