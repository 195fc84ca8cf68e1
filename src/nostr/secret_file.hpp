// Files that hold secret keys: created 0600 from the first byte, never through
// a symbolic link, and swapped in whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/error.hpp"

namespace morvatel::nostr {

// Creates missing parent folders, writes a new temp file beside `path`
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600), fsyncs it and renames it over
// `path`. The old file stays as it was on any failure.
Status write_secret_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status write_secret_file(const std::filesystem::path& path, std::string_view text);

}  // namespace morvatel::nostr
