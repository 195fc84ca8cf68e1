// The worlds folder: where worlds live, how a folder is named after a world,
// the lobby's list, fork and delete, and exhibit picture paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "save/world_meta.hpp"

namespace morvatel::save {

// The workshop world's folder: never listed, never given to another world.
inline constexpr std::string_view WORKSHOP_FOLDER = "the_workshop";

std::filesystem::path worlds_root();

// A folder name must name one entry inside the worlds folder.
bool is_valid_folder_name(std::string_view folder);
Status check_folder_name(std::string_view folder);
// worlds_root() / folder; callers check the name first.
std::filesystem::path world_dir(std::string_view folder);

std::string sanitize_folder_name(std::string_view display_name);
// A world.dat, or a save that counts and only waits to be moved into place.
bool world_exists(std::string_view folder);

// The world's folder and its chunks, autosave, autosave/chunks and exhibits are each
// absent or a plain folder; a link or file there refuses the whole world.
Status check_world_folders(std::string_view folder);
// The above, then a save cut short is finished or thrown away: called before
// anything decides what the folder holds.
Status settle_world_folder(std::string_view folder);

// Why a world cannot be opened: the player's words, and the log's.
struct Unopenable {
    std::string reason;
    std::string detail;
};
// Decided from the world's files as they are, a waiting commit's staged files
// counted as moved in, before anything in the folder is finished, renamed or
// set aside: the record that entering reads (the autosave's first, when asked
// and it reads) must decode and name the seed the metadata names. None for a
// world that opens, or that is not there yet.
// A record that opens with part of it damaged sets `afresh` to what the player
// is told before playing: which parts start afresh and what to do about it.
std::optional<Unopenable> check_world_opens(std::string_view folder, bool autosave_first = true,
                                            std::string* afresh = nullptr);

struct WallTime {
    std::int64_t secs = 0;
    std::uint32_t nanos = 0;
    auto operator<=>(const WallTime&) const = default;
};

struct WorldEntry {
    WorldMeta meta;
    std::string folder;
    WallTime modified;
    std::uint64_t size_bytes = 0;
    bool from_stash = false;
    // Why it cannot be opened; empty when it can.
    std::string unopenable;
    // What of it starts afresh because its record is damaged; empty when nothing.
    std::string starts_afresh;
    // Damaged records a load kept in its folder, by their names inside it
    // ("world.dat.damaged-…", "autosave/world.dat.damaged-…"), in order.
    std::vector<std::string> kept_damaged;
};

std::vector<WorldEntry> list_world_entries();
Result<std::string> fork_world(std::string_view source_folder, std::string_view source_display_name);
Status copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);
Status delete_world(std::string_view folder);
std::uint64_t dir_size(const std::filesystem::path& dir);

std::string sanitize_image_ref(std::string_view ref);
std::filesystem::path exhibit_image_path(std::string_view folder, std::string_view image_ref);

std::string now_iso8601();
std::string iso8601_from_unix(std::int64_t secs);  // times before 1970 read as 1970
std::int64_t unix_now();

}  // namespace morvatel::save
