// Text checks shared by every reader of untrusted strings.
#pragma once

#include <string>
#include <string_view>

namespace morvatel {

// Strict UTF-8: overlong forms, surrogates, code points past U+10FFFF and
// truncated sequences are all rejected.
bool valid_utf8(std::string_view s);

// Appends one code point as UTF-8; the caller keeps it a scalar value.
void append_utf8(std::string& out, char32_t cp);

// The view without leading and trailing ASCII whitespace (space, \t, \n, \v,
// \f, \r). Bytes of multi-byte characters are never whitespace.
std::string_view trim(std::string_view s);

}  // namespace morvatel
