// A file that does not read is kept beside itself as "<path>.bad", then
// "<path>.bad.1", "<path>.bad.2", …: a second damaged file never replaces the
// copy of the first, which may hold what the player still needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/error.hpp"

namespace morvatel {

inline constexpr int MOST_KEPT_COPIES = 1000;

// Moves `path` to the first free kept name; the name it now has.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);
// The same, kept under the kept names of `name` instead of its own.
Result<std::filesystem::path> keep_aside_as(const std::filesystem::path& path, const std::filesystem::path& name);
// Writes `bytes` under the first free kept name of `path`, unless a kept copy
// already holds exactly these bytes (a file found damaged at every start is
// kept once); the copy's name. `secret` creates it 0600.
Result<std::filesystem::path> keep_copy(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                        bool secret = false);
Result<std::filesystem::path> keep_copy(const std::filesystem::path& path, std::string_view text, bool secret = false);

}  // namespace morvatel
