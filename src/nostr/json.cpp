/*
 * Passes a parse failure's text, position and reason to strict_json::error_at, returning its
 * wording unchanged.
 */
#include "nostr/json.hpp"

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

namespace morvatel::nostr {

std::string json_error_text(std::string_view text, std::size_t byte, std::string_view what) {
    return strict_json::error_at(text, byte, what);
}

}  // namespace morvatel::nostr
