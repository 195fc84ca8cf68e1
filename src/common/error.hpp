// Fallible results: a value or a one-line "step: cause" text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace morvatel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

// "step: cause", the one shape every error text takes.
inline std::unexpected<std::string> fail(std::string_view step, std::string_view cause) {
    return std::unexpected(fmt::format("{}: {}", step, cause));
}

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace morvatel
