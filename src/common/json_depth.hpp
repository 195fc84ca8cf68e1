// A bound on the nesting of JSON text from outside, checked before any parser
// sees it: a recursive parser on a deep enough document runs out of stack.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/error.hpp"

namespace morvatel {

// Deeper than any file or message the game reads.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// An error ("nesting deeper than 64 levels") when arrays and objects, counted
// outside strings, nest deeper than max_depth.
Status check_json_depth(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

}  // namespace morvatel
