// Where the game server finds its world folder: the worlds root and the
// world's metadata. The world itself is saved and loaded by the
// shared simulation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "world/exhibit.hpp"
#include "world/item.hpp"
#include "save/world_meta.hpp"
#include "world/world.hpp"

namespace morvatel::server_io {

std::filesystem::path worlds_root();
// Refuses names that would leave the worlds folder or are not folder names.
Status check_world_name(std::string_view name);
std::filesystem::path world_dir(std::string_view name);
bool world_exists(std::string_view name);
// Whether the saved world there can be opened, decided before anything in its
// folder is changed; the reason and the detail when it cannot.
Status check_world_opens(std::string_view name);
// Finishes or throws away a save cut short; refuses a folder with links in it.
Status settle_world(std::string_view name);
// world_meta.json is there and reads.
bool world_meta_readable(std::string_view name);

// Missing or unreadable metadata gives the defaults with the folder name.
WorldMeta load_world_meta(std::string_view name);
Status write_world_meta(std::string_view name, const WorldMeta& meta);

}  // namespace morvatel::server_io
