// A save as one commit: every file of it is written into a fresh staging
// folder first, a manifest marks the moment it counts, and only then are the
// files moved into place. A kill at any point leaves the old save or, once the
// manifest is there, a save that the next load or save finishes moving.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace morvatel::save {

struct StagedFile {
    std::string name;  // relative to the save's folder: "world.dat", "chunks/1_2_3.chunk", ...
    std::span<const std::uint8_t> bytes;
};

// Replaces `files` and removes `removals` under `root` as one. Files are
// created exclusively in a folder made for this commit, never through a link
// somebody left in the world folder; each is flushed, then its folder.
Status commit_files(const std::filesystem::path& root, std::span<const StagedFile> files,
                    std::span<const std::string> removals);

// Finishes a commit whose manifest was written, or throws away one that never
// got that far. A manifest no save of this world could have written is
// applied in no part and its staging folder kept aside, with a warning.
// Called before a save folder is read or written.
Status recover_commit(const std::filesystem::path& root);

// Nothing or a plain folder; a link, file or anything else at `path` is
// refused, so that nothing is ever written, read or removed through it.
Status plain_folder_or_absent(const std::filesystem::path& path);

// Whether a commit past its point of no return waits in `root` and puts `name`.
bool commit_pending_with(const std::filesystem::path& root, std::string_view name);

// What finishing the commit waiting in `root` would do to `name`, found
// without finishing it: its staged copy moved in, a removal, or nothing.
struct PendingChange {
    enum Kind { None, Put, Remove } kind = None;
    std::filesystem::path staged;  // for a put
};
PendingChange pending_change(const std::filesystem::path& root, std::string_view name);

// The names a commit may touch: the save's own files and canonical chunk names.
bool committable_name(std::string_view name);

// What a commit's manifest says: staged files to move into place and names to remove.
struct Manifest {
    std::vector<std::pair<std::size_t, std::string>> puts;  // staged index, destination name
    std::vector<std::string> removals;
};
// The manifest a commit left in its staging folder, read before it is applied.
Result<Manifest> parse_manifest(std::string_view text);

// Called with each path a commit is about to create, move or remove; a test
// stops the writer there to see what a kill at that moment leaves.
void set_commit_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace morvatel::save
