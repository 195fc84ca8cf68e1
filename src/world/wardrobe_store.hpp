// The player's design wardrobe on disk, and the switch that says whether a
// world is entered wearing it.
#pragma once

#include <filesystem>
#include <optional>

#include "common/error.hpp"
#include "world/designs.hpp"

namespace morvatel::wardrobe_store {

inline const std::filesystem::path PROFILE_DIR = "profile";

// None when the file is missing or unusable; an unusable one is logged and
// moved aside to "wardrobe.blob.bad" (".bad.1", … when taken) so nothing
// written later can cover it.
std::optional<OverrideSet> load(const std::filesystem::path& profile = PROFILE_DIR);
// Written through a sibling temporary file; a failure is logged and
// returned so the caller keeps the wardrobe unsaved and tries again.
Status save(const OverrideSet& set, const std::filesystem::path& profile = PROFILE_DIR);

// Missing or unreadable means on; only "0" (around whitespace) is off.
bool load_remember(const std::filesystem::path& profile = PROFILE_DIR);
void save_remember(bool on, const std::filesystem::path& profile = PROFILE_DIR);

namespace native_io {
Result<std::optional<OverrideSet>> load_from_path(const std::filesystem::path& path);
Status save_to_path(const std::filesystem::path& path, const OverrideSet& set);
}  // namespace native_io

}  // namespace morvatel::wardrobe_store

namespace morvatel {
using wardrobe_store::load_remember;
using wardrobe_store::save_remember;
}  // namespace morvatel
