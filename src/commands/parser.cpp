/*
 * Turns a typed line into a command name and arguments in one forward pass. The line is first
 * trimmed and checked for its leading slash, then read one code point at a time by a small state
 * machine that handles quotes, escapes and white space. Trimming and splitting share the same
 * decoder and white-space test, so they agree on where a word ends. Nothing is kept between calls,
 * and errors come back as values that parse_error_text can put into words.
 */
#include "commands/parser.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvatel::commands {

namespace {

// One step through UTF-8: the code point and its byte length. A malformed
// byte is taken alone, as a code point nothing treats specially.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    // The lead byte alone sets the length: 0xE2 gives 3. Stray continuation bytes, and 0xC0 and
    // 0xC1, which could only begin overlong forms, give 0.
    std::size_t len = b0 >= 0xF0 && b0 < 0xF8 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    // The value lies beyond Unicode, so it can't match a quote, backslash or space. The length of
    // 1 keeps the callers' loops moving.
    if (len == 0 || i + len > s.size()) return {0xFFFFFFFF, 1};
    // The mask keeps the payload bits of the lead byte. For E2 80 89 it is 0x0F, leaving 2, and
    // the loop then builds 0x80 and finally 0x2009, a thin space.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, len};
}

// Returns a view into the input, so the input must outlive it. Decoding only runs forwards, so the
// end is found by remembering where the last non-white code point stopped: " /a b " has start 1
// and last_non_white 5, giving "/a b".
std::string_view trim_white(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        auto [c, n] = next_code_point(s, start);
        if (!is_white_space(c)) break;
        start += n;
    }
    std::size_t end = start;
    std::size_t last_non_white = start;
    while (end < s.size()) {
        auto [c, n] = next_code_point(s, end);
        end += n;
        if (!is_white_space(c)) last_non_white = end;
    }
    return s.substr(start, last_non_white - start);
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    std::string out;
    if (ascii) {
        out.assign(text);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

std::string_view parse_error_text(ParseError e) {
    switch (e) {
        case ParseError::Empty: return "empty input";
        case ParseError::NotACommand: return "not a command (must start with /)";
        case ParseError::MissingName: return "missing command name";
        case ParseError::UnclosedQuote: return "unclosed quote";
        case ParseError::BadEscape: return "bad escape sequence";
    }
    return "bad input";
}

namespace parser {

std::expected<ParsedCommand, ParseError> parse(std::string_view line) {
    std::string_view t = trim_white(line);
    if (t.empty()) return std::unexpected(ParseError::Empty);
    if (t.front() != '/') return std::unexpected(ParseError::NotACommand);
    // The line is already trimmed, so a slash followed only by spaces ends here too. "/ foo"
    // passes, and its name is foo.
    if (t == "/") return std::unexpected(ParseError::MissingName);

    std::vector<std::string> tokens;
    std::string current;
    // started records that a token exists even if it has no text, so /say "" yields one empty
    // argument rather than none.
    bool started = false, quoted = false, escape = false;
    std::string_view rest = t.substr(1);
    for (std::size_t i = 0; i < rest.size();) {
        auto [c, n] = next_code_point(rest, i);
        std::string_view raw = rest.substr(i, n);
        i += n;
        // Escapes are handled before quotes, so \" adds a quote character instead of closing the
        // string.
        if (escape) {
            switch (c) {
                case '"': current += '"'; break;
                case '\\': current += '\\'; break;
                case 'n': current += '\n'; break;
                case 't': current += '\t'; break;
                default: return std::unexpected(ParseError::BadEscape);
            }
            escape = false;
            started = true;
        } else if (c == '\\' && quoted) {
            // Outside quotes a backslash is an ordinary character and reaches the last branch.
            escape = true;
        } else if (c == '"') {
            // A quote switches the mode without ending the token: ab"c d"e becomes the single
            // token abc de.
            quoted = !quoted;
            started = true;
        } else if (quoted) {
            current += raw;
        } else if (is_white_space(c)) {
            if (started) tokens.push_back(std::move(current));
            // A moved-from string has no guaranteed contents, so it must be cleared before the
            // next token is built.
            current.clear();
            started = false;
        } else {
            current += raw;
            started = true;
        }
    }
    if (quoted || escape) return std::unexpected(ParseError::UnclosedQuote);
    if (started) tokens.push_back(std::move(current));
    if (tokens.empty()) return std::unexpected(ParseError::MissingName);
    ParsedCommand out;
    // Only the name is lower-cased; arguments keep the case they were typed in.
    out.name = to_lower(tokens.front());
    out.args.assign(std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
    return out;
}

}  // namespace parser
}  // namespace morvatel::commands
