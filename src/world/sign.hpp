// The text of a sign block.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/binary.hpp"
#include "common/read_text.hpp"

namespace morvatel {

inline constexpr std::size_t SIGN_TEXT_MAX_CHARS = 120;

struct SignData {
    std::string text;  // UTF-8, at most SIGN_TEXT_MAX_CHARS characters

    // Keeps the first 120 characters (not bytes) of the text.
    void set_text(std::string_view new_text);

    bool operator==(const SignData&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&SignData::text, Utf8Text>{}};
    // A stored text past the limit is cut like typed text.
    void after_read(Reader&) {
        std::string stored = std::move(text);
        set_text(stored);
    }
};

}  // namespace morvatel
