// Where the game server finds its world folder: the worlds root and the
// metadata fields the server uses. The world itself is saved and loaded by the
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
#include "world/world.hpp"

namespace morvatel::server_io {

std::filesystem::path worlds_root();
// Refuses names that would leave the worlds folder or are not folder names.
Status check_world_name(std::string_view name);
std::filesystem::path world_dir(std::string_view name);
bool world_exists(std::string_view name);
// Finishes or throws away a save cut short; refuses a folder with links in it.
Status settle_world(std::string_view name);
// world_meta.json is there and reads.
bool world_meta_readable(std::string_view name);

struct ServerWorldMeta {
    std::string display_name;
    std::string game_mode = "survival";
    std::string world_type = "normal";
    std::string ground = "grass";
    std::string time_lock = "cycle";
    std::string difficulty = "normal";
    std::uint8_t water_depth = 3;
    std::uint32_t seed = 0;
    bool is_workshop = false;
    bool mobs_enabled = true;
    bool keep_inventory = false;
    bool fire_spread_enabled = true;
};

// Missing or unreadable metadata gives the defaults with the folder name.
ServerWorldMeta load_world_meta(std::string_view name);
// Writes world_meta.json for a world that has no world.dat yet; keys the
// server does not know are kept from an existing file.
Status write_world_meta(std::string_view name, const ServerWorldMeta& meta);

}  // namespace morvatel::server_io
