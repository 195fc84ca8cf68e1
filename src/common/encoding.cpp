/*
 * Converts bytes to hex and Base64 text and back. The encoders index the digit tables with 4-bit
 * or 6-bit slices, and the decoders map each character back through hex_value or b64_value, where
 * -1 marks a character outside the alphabet. Decoding stops with an error at the first bad
 * character, and no partial output is returned.
 */
#include "common/encoding.hpp"

namespace morvatel {
namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 15]);
    }
    return out;
}

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return fail("hex", "odd number of digits");
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hex_value(text[2 * i]);
        int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return fail("hex", "not a hex digit");
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, cut into four indexes from the top: 01 02 03 gives 0, 16, 8,
        // 3, so "AQID".
        std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out.push_back(B64[v >> 18 & 63]);
        out.push_back(B64[v >> 12 & 63]);
        out.push_back(B64[v >> 6 & 63]);
        out.push_back(B64[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing low bits are zero: a lone ff gives indexes 63 and 48, so "/w==".
        std::uint32_t v = bytes[i] << 16;
        out.push_back(B64[v >> 18 & 63]);
        out.push_back(B64[v >> 12 & 63]);
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
        out.push_back(B64[v >> 18 & 63]);
        out.push_back(B64[v >> 12 & 63]);
        out.push_back(B64[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::size_t end = text.size();
    std::size_t pads = 0;
    // Strips at most two pads; a third '=' stays in the text and is refused below by b64_value.
    while (end > 0 && text[end - 1] == '=' && pads < 2) {
        --end;
        ++pads;
    }
    if (pads > 0 && text.size() % 4 != 0) return fail("base64", "bad padding");
    // A single leftover character holds only 6 bits, too few for a byte.
    if (end % 4 == 1) return fail("base64", "truncated input");
    std::vector<std::uint8_t> out;
    out.reserve(end / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < end; ++i) {
        int v = b64_value(text[i]);
        if (v < 0) return fail("base64", "not a Base64 character");
        // Bits already written out are never cleared; they shift off the top of the unsigned
        // value, and the 0xff mask hides the rest. bits counts the unwritten ones and never
        // exceeds 12.
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits & 0xff));
        }
    }
    return out;
}

}  // namespace morvatel
