// Splits one typed chat line into a lower-cased command name and its arguments.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace morvatel::commands {

struct ParsedCommand {
    std::string name;
    std::vector<std::string> args;
    bool operator==(const ParsedCommand&) const = default;
};

enum class ParseError { Empty, NotACommand, MissingName, UnclosedQuote, BadEscape };

std::string_view parse_error_text(ParseError e);

// Full Unicode lower-casing (the byte length may change).
std::string to_lower(std::string_view text);
// Unicode White_Space.
bool is_white_space(char32_t c);

namespace parser {
std::expected<ParsedCommand, ParseError> parse(std::string_view line);
}

}  // namespace morvatel::commands
