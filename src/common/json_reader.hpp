// One strict JSON reader for the documents the game keeps: it keeps member
// order, repeated keys, each value's line and column and the literal text of
// numbers, so each format decides for itself what a repeat or a big number means.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

struct JValue {
    // Provided out of line: a defaulted one would make some compilers check
    // the members' pair type while it is still incomplete.
    JValue();

    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    std::string text;  // string contents, or the number's literal
    std::vector<JValue> items;
    std::vector<std::pair<std::string, JValue>> members;
    std::size_t line = 1, col = 1;

    // The first member of that name, or null.
    const JValue* member(std::string_view key) const;
};

// Documents far beyond these are refused before they can take much memory.
struct JsonLimits {
    std::size_t max_object_keys = 1024;
    std::size_t max_values = 1 << 17;
};

// Refuses trailing text, bad escapes, invalid UTF-8 in strings and nesting
// deeper than MAX_JSON_DEPTH; errors end "at line L column C".
Result<JValue> parse_json(std::string_view text, JsonLimits limits = {});

// Appends s as a quoted JSON string: quotes, backslashes and control
// characters escaped, everything else as it is.
void append_json_string(std::string& out, std::string_view s);

// "{what} at line L column C" for the position of v.
std::unexpected<std::string> value_err(const JValue& v, std::string_view what);

}  // namespace morvatel
