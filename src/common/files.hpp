// Files written whole, and bounded reads of outside files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel {

// Writes `path` through a sibling "<path>.tmp": write, fsync, rename, fsync the
// folder. A failure leaves the old file as it was. `secret` creates it 0600.
Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> data, bool secret = false);
Status write_file_atomic(const std::filesystem::path& path, std::string_view text, bool secret = false);
// The same without waiting for the disk, for a large file rewritten on the
// main thread: the rename still swaps it whole, so a crashed or quit process
// never leaves it half written, but until sync_file runs a power cut may lose
// the change. The caller syncs soon after, off the main thread. The file
// holds `head` then `tail`.
Status replace_file_unsynced(const std::filesystem::path& path, std::string_view head, std::string_view tail = {});
Status sync_file(const std::filesystem::path& path);

// Reads a whole plain file, refusing one larger than max_bytes before
// allocating; devices, pipes and folders are refused unread.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::uint64_t max_bytes);
Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// The same for a file of the game's own folders, which is never read through
// a link left in its place.
Result<std::vector<std::uint8_t>> read_own_file(const std::filesystem::path& path, std::uint64_t max_bytes);
Result<std::string> read_own_text_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace morvatel
