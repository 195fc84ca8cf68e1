/*
 * Parses JSON text into a tree of JValue by recursive descent, and writes strings in JSON form.
 * parse_json runs one JParser, whose document() reads a single value and refuses leftovers;
 * value() calls itself for nested items and hands strings and numbers to their own readers. They
 * share one cursor that moves only through adv(), which keeps line and column in step for error
 * texts. The first error ends the parse and is passed up unchanged. Each JValue remembers where it
 * began, so value_err can point there after parsing.
 */
#include "common/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fmt/format.h>

#include "common/json_depth.hpp"
#include "common/text.hpp"

namespace morvatel {
namespace {

// Whether a well-formed number a double cannot hold is too large rather than
// too small: its first significant digit's power of ten, exponent included,
// is not negative. The digits alone can outweigh any exponent ("1000…0e-1").
bool too_large(std::string_view number) {
    // The sign has no bearing on size.
    if (number.starts_with('-')) number.remove_prefix(1);
    const auto e = number.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool negative = digits.starts_with('-');
        if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
        // Past a billion either way the answer no longer changes.
        for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
        number = number.substr(0, e);
    }
    const auto dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
    std::int64_t lead = 0;
    if (const auto nz = whole.find_first_not_of('0'); nz != std::string_view::npos) {
        // "1234" leads with 10^3, so lead is 3. For "1000e-1" the sum is 3 - 1 = 2, which is not
        // negative, so it counts as large.
        lead = static_cast<std::int64_t>(whole.size() - 1 - nz);
    } else if (const auto fz = fraction.find_first_not_of('0'); fz != std::string_view::npos) {
        // "0.001" has two zeros after the point, so lead is -3. With "e-400" the sum is -403,
        // which is too small rather than too large.
        lead = -static_cast<std::int64_t>(fz + 1);
    } else {
        // Every digit is zero, so no exponent can make the number large.
        return false;
    }
    return lead + exponent >= 0;
}

// Used for one document only, as the cursor and the counters are not reset. It holds a view, so
// the text must outlive it.
class JParser {
public:
    JParser(std::string_view s, JsonLimits limits) : s_(s), limits_(limits) {}

    Result<JValue> document() {
        skip_ws();
        // Gives blank input its own message instead of the "unexpected end of input" that value()
        // would report.
        if (pos_ >= s_.size()) return err("empty document");
        auto v = value(0);
        if (!v) return v;
        skip_ws();
        if (pos_ < s_.size()) return err("trailing characters after the document");
        return v;
    }

private:
    std::unexpected<std::string> err(std::string_view what) const {
        return fail(fmt::format("{} at line {} column {}", what, line_, col_));
    }
    // Needs pos_ inside the text; callers check first. Columns count bytes, so a two-byte
    // character moves the column by two.
    void adv() {
        if (s_[pos_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++pos_;
    }
    void skip_ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            adv();
    }
    // Moves the cursor only on a full match, so a failed try leaves it in place for the next one.
    // What follows the word is not looked at: in "truex" the x is left for the caller to refuse.
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        for (std::size_t i = 0; i < word.size(); ++i) adv();
        return true;
    }

    // depth: the arrays and objects around this value.
    Result<JValue> value(std::size_t depth) {
        skip_ws();
        if (pos_ >= s_.size()) return err("unexpected end of input");
        // Containers count as well as their contents, while keys do not: [1,2] makes three values.
        // Counting before any work bounds the size of the tree.
        if (++values_ > limits_.max_values) return err("too many values");
        JValue v;
        // The place of the value's first character, taken before the cursor moves on.
        v.line = line_;
        v.col = col_;
        char c = s_[pos_];
        // The outermost container has depth 0, so MAX_JSON_DEPTH nested containers pass and one
        // more is refused. This bounds the recursion even if check_json_depth was not run.
        if ((c == '{' || c == '[') && depth >= MAX_JSON_DEPTH) return err("nesting too deep");
        if (c == '{') {
            v.kind = JValue::Object;
            adv();
            skip_ws();
            if (pos_ < s_.size() && s_[pos_] == '}') {
                adv();
                return v;
            }
            for (;;) {
                skip_ws();
                // Checked before the next key is read, so an object with exactly max_object_keys
                // keys still passes.
                if (v.members.size() >= limits_.max_object_keys) return err("too many keys");
                // Also refuses a comma before the closing brace, since a key must follow each
                // comma.
                if (pos_ >= s_.size() || s_[pos_] != '"') return err("expected a key in double quotes");
                auto key = string();
                if (!key) return std::unexpected(key.error());
                skip_ws();
                if (pos_ >= s_.size() || s_[pos_] != ':') return err("expected ':'");
                adv();
                auto member = value(depth + 1);
                if (!member) return member;
                // Members keep the order of the text, and a repeated key is stored again rather
                // than refused.
                v.members.emplace_back(std::move(*key), std::move(*member));
                skip_ws();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    adv();
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == '}') {
                    adv();
                    return v;
                }
                return err(pos_ >= s_.size() ? "unexpected end of input" : "expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.kind = JValue::Array;
            adv();
            skip_ws();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                adv();
                return v;
            }
            for (;;) {
                // After a comma a value must follow, so in "[1,]" the bracket is refused as an
                // unexpected character.
                auto item = value(depth + 1);
                if (!item) return item;
                v.items.push_back(std::move(*item));
                skip_ws();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    adv();
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ']') {
                    adv();
                    return v;
                }
                return err(pos_ >= s_.size() ? "unexpected end of input" : "expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind = JValue::String;
            auto s = string();
            if (!s) return std::unexpected(s.error());
            v.text = std::move(*s);
            return v;
        }
        if (literal("true")) {
            v.kind = JValue::Bool;
            v.b = true;
            return v;
        }
        if (literal("false")) {
            v.kind = JValue::Bool;
            return v;
        }
        // null sets nothing, so v stays as constructed apart from its place.
        if (literal("null")) return v;
        // v is handed over because it already carries the line and column.
        if (c == '-' || (c >= '0' && c <= '9')) return number(std::move(v));
        return err(fmt::format("unexpected character '{}'", c));
    }

    Result<JValue> number(JValue v) {
        v.kind = JValue::Number;
        std::size_t start = pos_;
        // Returns how many digits were passed, so the caller can refuse a part with none, as in
        // "1." or "1e".
        auto digits = [&] {
            std::size_t n = 0;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                adv();
                ++n;
            }
            return n;
        };
        if (s_[pos_] == '-') adv();
        // A leading zero stands alone: "012" reads as 0, and the "12" left over is refused by the
        // caller.
        if (pos_ < s_.size() && s_[pos_] == '0') {
            adv();
        } else if (digits() == 0) {
            return err("invalid number");
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            adv();
            if (digits() == 0) return err("invalid number");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            adv();
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) adv();
            if (digits() == 0) return err("invalid number");
        }
        // The number is kept as written, so a reader can convert it to the type it needs without
        // first rounding through a double.
        v.text = std::string(s_.substr(start, pos_ - start));
        // A number no double can hold ("1e999") is damage, refused here so no
        // later read of the field meets it; one too small merely reads as 0.
        double d = 0;
        const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
        (void)end;
        // from_chars reports the same error for too large and too small, so too_large tells them
        // apart.
        if (ec == std::errc::result_out_of_range && too_large(v.text)) return err("number out of range");
        return v;
    }

    Result<std::uint32_t> hex4() {
        if (pos_ + 4 > s_.size()) return err("unexpected end of input");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char h = s_[pos_];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return err("invalid \\u escape");
            adv();
        }
        return v;
    }

    // Reads a key or a string value, with the cursor on its opening quote, and returns it with
    // escapes resolved.
    Result<std::string> string() {
        adv();  // opening quote
        std::string out;
        std::size_t raw_start = pos_;
        for (;;) {
            if (pos_ >= s_.size()) return err("unexpected end of input in a string");
            char c = s_[pos_];
            if (c == '"') {
                adv();
                break;
            }
            // The cast matters where char is signed: bytes of multi-byte characters would be
            // negative and look like control characters.
            if (static_cast<unsigned char>(c) < 0x20) return err("control character in a string");
            if (c != '\\') {
                out += c;
                adv();
                continue;
            }
            adv();
            if (pos_ >= s_.size()) return err("unexpected end of input in a string");
            char e = s_[pos_];
            adv();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return std::unexpected(cp.error());
                    std::uint32_t code = *cp;
                    if (code >= 0xd800 && code <= 0xdbff) {
                        if (!literal("\\u")) return err("lone surrogate in a \\u escape");
                        auto lo = hex4();
                        if (!lo) return std::unexpected(lo.error());
                        if (*lo < 0xdc00 || *lo > 0xdfff) return err("lone surrogate in a \\u escape");
                        code = 0x10000 + ((code - 0xd800) << 10) + (*lo - 0xdc00);
                    } else if (code >= 0xdc00 && code <= 0xdfff) {
                        return err("lone surrogate in a \\u escape");
                    }
                    append_utf8(out, static_cast<char32_t>(code));
                    break;
                }
                default: return err("invalid escape in a string");
            }
        }
        (void)raw_start;
        // Bytes were copied unchecked above, so the finished string is checked once as a whole.
        if (!valid_utf8(out)) return err("string is not valid UTF-8");
        return out;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1, col_ = 1;
    std::size_t values_ = 0;
    JsonLimits limits_;
};


}  // namespace

Result<JValue> parse_json(std::string_view text, JsonLimits limits) { return JParser(text, limits).document(); }

// For checks made after parsing, such as a wrong kind: the text has the same shape as the parser's
// own errors.
std::unexpected<std::string> value_err(const JValue& v, std::string_view what) {
    return fail(fmt::format("{} at line {} column {}", what, v.line, v.col));
}

JValue::JValue() = default;

// A linear search in which the first of any repeated keys wins. The pointer leads into this value,
// so it lasts only while members is unchanged; null means the key is absent.
const JValue* JValue::member(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

// Adds s in quotes, escaped so that string() reads the same bytes back if s is valid UTF-8. Bytes
// from 0x80 up are copied as they are, without a check.
void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                else out += c;
        }
    }
    out += '"';
}

}  // namespace morvatel
