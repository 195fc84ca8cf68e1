// The chat-line tokenizer: white space, quotes, escapes and the lower-cased name.
#include <gtest/gtest.h>

#include "commands/parser.hpp"

namespace morvatel::commands {
namespace {

// The wanted value is a whole std::expected, so one comparison covers the name, the arguments and
// the error.
struct ParseCase {
    std::string line;
    std::expected<ParsedCommand, ParseError> want;
};

ParsedCommand cmd(std::string name, std::vector<std::string> args = {}) { return {std::move(name), std::move(args)}; }
// Wraps the bare error so that it converts to the expected type used in the table.
std::unexpected<ParseError> err(ParseError e) { return std::unexpected(e); }

// A backslash starts an escape only inside quotes; outside it is an ordinary character. Quoted and
// bare pieces that touch form one argument, so ab"c d"e gives "abc de". Quotes can also make an
// empty argument, or even an empty name, which differs from a missing one. A lone backslash at the
// end of an open quote counts as unclosed, not as a bad escape. No-break and ideographic spaces
// separate words, but survive inside quotes.
TEST(Parser, TokenizesTheTable) {
    const std::vector<ParseCase> cases = {
        {"", err(ParseError::Empty)},
        {" \t ", err(ParseError::Empty)},
        {"hello", err(ParseError::NotACommand)},
        {"/", err(ParseError::MissingName)},
        {"  /  ", err(ParseError::MissingName)},
        {"/ time   set  day ", cmd("time", {"set", "day"})},
        {"/TP 1 2 3", cmd("tp", {"1", "2", "3"})},
        {"/give Stone", cmd("give", {"Stone"})},
        {"/say \"hello world\"", cmd("say", {"hello world"})},
        {"/say \"a\\\"b\"", cmd("say", {"a\"b"})},
        {"/say \"x\\ny\"", cmd("say", {"x\ny"})},
        {"/say \"x\\ty\\\\\"", cmd("say", {"x\ty\\"})},
        {"/say a\\b", cmd("say", {"a\\b"})},
        {"/say \"\"", cmd("say", {""})},
        {"/say \"\" \"\"", cmd("say", {"", ""})},
        {"/say ab\"c d\"e", cmd("say", {"abc de"})},
        {"/say \"abc", err(ParseError::UnclosedQuote)},
        {"/say \"abc\\", err(ParseError::UnclosedQuote)},
        {"/say \"a\\qb\"", err(ParseError::BadEscape)},
        {"/\"\"", cmd("")},
        {"/a\u00A0b\u3000c", cmd("a", {"b", "c"})},
        {"\u3000/seed\u00A0", cmd("seed")},
        {"/say \"a\u3000b\"", cmd("say", {"a\u3000b"})},
        // Full lower-casing: a non-ASCII capital, and one whose lower case is longer.
        {"/ÄRGER Ä", cmd("ärger", {"Ä"})},
        {"/\u0130X", cmd("i\u0307x")},
        // Bytes that are not UTF-8 are ordinary characters, never a crash.
        {"/a\xff b", cmd("a\xef\xbf\xbd", {"b"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parser::parse(c.line), c.want);
    }
}

}  // namespace
}  // namespace morvatel::commands
