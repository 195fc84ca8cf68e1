// Event reading from an already parsed JSON value. Kept apart from event.hpp so
// that only the files that already use nlohmann/json pull it in.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "nostr/event.hpp"

namespace morvatel::nostr {

Result<Event> event_from_json_value(const nlohmann::json& j);
void append_tags_json(std::string& out, const Tags& tags);

}  // namespace morvatel::nostr
