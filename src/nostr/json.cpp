#include "nostr/json.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace morvatel::nostr {

std::string json_error_text(std::string_view text, std::size_t byte, std::string_view what) {
    // The reader counts the byte after the fault; point at the last one read.
    std::size_t pos = std::min<std::size_t>(byte == 0 ? 0 : byte - 1, text.size());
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
    std::string reason(what);
    if (auto at = reason.find(": "); at != std::string::npos) reason = reason.substr(at + 2);
    return fmt::format("{} at line {} column {}", reason, line, column);
}

}  // namespace morvatel::nostr
