#include "nostr/json.hpp"

#include <algorithm>

namespace morvatel::nostr {

Result<nlohmann::json> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The reader counts the byte after the fault; point at the last one read.
        std::size_t pos = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        if (pos == text.size() && pos > 0) --pos;
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < pos; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string reason = e.what();
        if (auto at = reason.find(": "); at != std::string::npos) reason = reason.substr(at + 2);
        return fail(fmt::format("{} at line {} column {}", reason, line, column));
    }
}

std::string dump_compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace morvatel::nostr
