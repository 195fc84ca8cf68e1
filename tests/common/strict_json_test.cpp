// The strict JSON reader on long and deep documents: one pass each, whatever
// the shape, and a repeated key is still found at any depth.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "common/json_depth.hpp"
#include "common/strict_json.hpp"

namespace morvatel {
namespace {

// Builds a JSON array of n copies of item, with last as an extra final element: repeated("{}", 2,
// "1") gives [{},{},1]. The comma before last is written without a check, so n must be at least 1
// when last is given.
std::string repeated(std::string_view item, std::size_t n, std::string_view last = {}) {
    std::string out = "[";
    out.reserve(n * (item.size() + 1) + last.size() + 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += item;
    }
    if (!last.empty()) out += ',', out += last;
    out += ']';
    return out;
}

// About a megabyte of arrays nested `depth` deep inside the outer array.
std::string nested(std::size_t depth) {
    // One item is 2 × depth characters, or 2 × depth + 1 with its comma. At depth 63 that is 127,
    // so 1,048,576 / 127 gives 8,256 items.
    const std::string one = std::string(depth, '[') + std::string(depth, ']');
    return repeated(one, (1u << 20) / (one.size() + 1));
}

TEST(StrictJson, LongAndDeepDocumentsReadOrAreRefusedWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t top_items;  // 0: refused
        std::string error;
    };
    // The outer array adds a level, so nested(63) reaches 64 and nested(64) goes one past it.
    // Dividing the text's size by 127 gives back its item count. The cut at 300,000 characters
    // falls just after a whole object, so only the rest of the array is lacking.
    const Case cases[] = {
        {"200,000 empty objects", repeated("{}", 200'000), 200'000, ""},
        {"200,000 objects with the same key each", repeated(R"({"a":1})", 200'000), 200'000, ""},
        {"a repeated key after 200,000 objects", repeated("{}", 200'000, R"({"a":1,"a":2})"), 0,
         "duplicate field `a`"},
        {"a repeated key deep inside", repeated(R"({"a":[{"b":1,"c":{"b":2,"b":3}}]})", 10), 0,
         "duplicate field `b`"},
        {"a megabyte of arrays at the depth limit", nested(MAX_JSON_DEPTH - 1), nested(MAX_JSON_DEPTH - 1).size() / 127,
         ""},
        {"one level deeper", nested(MAX_JSON_DEPTH), 0, "nesting deeper than 64 levels"},
        {"200,000 empty objects cut short", repeated("{}", 200'000).substr(0, 300'000), 0, "at line 1 column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = strict_json::parse<nlohmann::json>(c.text);
        // A refusal is matched on part of its message, so the exact column may vary.
        if (c.top_items == 0) {
            ASSERT_FALSE(doc);
            EXPECT_NE(doc.error().find(c.error), std::string::npos) << doc.error();
        } else {
            ASSERT_TRUE(doc) << doc.error();
            EXPECT_EQ(doc->size(), c.top_items);
        }
    }
}

}  // namespace
}  // namespace morvatel
