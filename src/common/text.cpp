/*
 * Checks, writes and trims UTF-8 text byte by byte, without regard to locale. The encoder does not
 * check its input: a surrogate passed to it yields three bytes that the validator rejects.
 */
#include "common/text.hpp"

#include <cstdint>

namespace morvatel {

bool valid_utf8(std::string_view s) {
    // The smallest code point each sequence length may carry; less is an overlong form.
    static constexpr std::uint32_t MIN_FOR_LEN[5] = {0, 0, 0x80, 0x800, 0x10000};
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Length 0 means a stray continuation byte or an invalid lead. Comparing with the bytes
        // left keeps the inner loop inside the view.
        if (len == 0 || len > s.size() - i) return false;
        // The mask keeps the lead's payload bits: E2 82 AC has length 3, so 0x0F leaves 2, and the
        // loop builds 0x82, then 0x20AC.
        std::uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 minimum for two bytes, and is refused.
        if (cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view SPACE = " \t\n\v\f\r";
    auto first = s.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    // The result points into the caller's text and lives no longer than it.
    return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

}  // namespace morvatel
