// JSON reading with one error shape: the reader's reason followed by
// " at line L column C". Include from .cpp files only (pulls in nlohmann/json).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace morvatel::nostr {

Result<nlohmann::json> parse_json(std::string_view text);

// Compact, keys in byte order; never throws on odd strings.
std::string dump_compact(const nlohmann::json& value);

}  // namespace morvatel::nostr
