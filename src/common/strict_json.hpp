// The strict reader of the small JSON files the game keeps for the player
// (mailbox, saved servers) and of a few documents from outside: a key given
// twice in one object, trailing text or nesting past the depth limit refuses
// the whole text, where the plain parser would quietly keep the last value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace morvatel::strict_json {

// Json is nlohmann::json, the one type built in strict_json.cpp; naming it at
// the call keeps the JSON library out of this header.
// The error names the repeated key ("duplicate field `k`") or where parsing stopped.
template <class Json>
Result<Json> parse(std::string_view text);

// "{reason} at line L column C" for a parser fault at `byte` (counted from 1).
std::string error_at(std::string_view text, std::size_t byte, std::string_view what);

// A whole number from 0 to 2^64-1: negative, fractional and exponent forms are refused.
template <class Json>
std::optional<std::uint64_t> as_u64(const Json& v);

}  // namespace morvatel::strict_json
