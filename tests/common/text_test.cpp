#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "common/geom.hpp"
#include "common/text.hpp"

namespace morvatel {
namespace {

using namespace std::string_literals;

TEST(Text, Utf8AcceptsEveryLengthAndRejectsEachKindOfDamage) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain \x7f"s, true},
        {"\0"s, true},
        {"\xC2\x80", true},                    // smallest two-byte character
        {"\xEF\xBF\xBF", true},                // largest three-byte character
        {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
        {"\xE2\x82\xAC" "a\xF0\x9F\x9A\x80", true},
        {"\xC0\x80", false},                   // overlong NUL
        {"\xC1\xBF", false},                   // overlong two-byte
        {"\xE0\x9F\xBF", false},               // overlong three-byte
        {"\xF0\x8F\xBF\xBF", false},           // overlong four-byte
        {"\xED\xA0\x80", false},               // surrogate
        {"\xF4\x90\x80\x80", false},           // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},       // five-byte lead
        {"\x80", false},                       // stray continuation
        {"a\xE2\x82", false},                  // cut off at the end
        {"\xE2\x28\xA1", false},               // continuation replaced by ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Text, TrimDropsAsciiWhitespaceOnlyAtTheEnds) {
    EXPECT_EQ(trim(" \t\n\v\f\rword \t\n\v\f\r"), "word");
    EXPECT_EQ(trim("  two words  "), "two words");
    EXPECT_EQ(trim(" \t\r\n"), "");
    EXPECT_EQ(trim(""), "");
    // A no-break space is a character, not padding.
    EXPECT_EQ(trim("\xC2\xA0x "), "\xC2\xA0x");
}

TEST(Geom, FloorToI32SaturatesAndMapsNanToZero) {
    constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
    constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
    struct Case {
        double v;
        std::int32_t want;
    };
    const Case cases[] = {
        {0.0, 0},       {0.99, 0},    {-0.01, -1},        {-1.0, -1},
        {16.5, 16},     {-16.5, -17}, {2147483520.0, 2147483520},
        {3e9, MAX},     {-3e9, MIN},  {std::numeric_limits<double>::infinity(), MAX},
        {-std::numeric_limits<double>::infinity(), MIN}, {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(floor_to_i32(c.v), c.want) << c.v;
    // Floats take the same path: the largest float below 2^31 still converts exactly.
    EXPECT_EQ(floor_to_i32(2147483520.0f), 2147483520);
    EXPECT_EQ(floor_to_i32(std::numeric_limits<float>::max()), MAX);
}

}  // namespace
}  // namespace morvatel
