#include "server/world_io.hpp"

#include "items/inventory.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel::server_io {

std::filesystem::path worlds_root() { return save::worlds_root(); }

Status check_world_name(std::string_view name) { return save::check_folder_name(name); }

std::filesystem::path world_dir(std::string_view name) { return save::worlds_root() / std::string(name); }

bool world_exists(std::string_view name) { return save::world_exists(name); }

Status settle_world(std::string_view name) { return save::settle_world_folder(name); }

bool world_meta_readable(std::string_view name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(world_dir(name) / "world_meta.json", ec)) &&
           !save::world_meta_unreadable(name);
}

ServerWorldMeta load_world_meta(std::string_view name) {
    WorldMeta m = save::load_world_meta(name);
    ServerWorldMeta meta;
    meta.display_name = m.display_name;
    meta.game_mode = m.game_mode;
    meta.world_type = m.world_type;
    meta.ground = m.ground;
    meta.time_lock = m.time_lock;
    meta.difficulty = m.difficulty;
    meta.water_depth = m.water_depth;
    meta.seed = m.seed;
    meta.is_workshop = m.is_workshop;
    meta.mobs_enabled = m.mobs_enabled;
    meta.keep_inventory = m.keep_inventory;
    meta.fire_spread_enabled = m.fire_spread_enabled;
    return meta;
}

Status write_world_meta(std::string_view name, const ServerWorldMeta& meta) {
    std::error_code ec;
    bool had_meta = std::filesystem::exists(world_dir(name) / "world_meta.json", ec);
    WorldMeta m = had_meta ? save::load_world_meta(name) : WorldMeta::create(meta.display_name);
    m.display_name = meta.display_name;
    m.game_mode = meta.game_mode;
    m.world_type = meta.world_type;
    m.ground = meta.ground;
    m.time_lock = meta.time_lock;
    m.difficulty = meta.difficulty;
    m.water_depth = meta.water_depth;
    m.seed = meta.seed;
    m.is_workshop = meta.is_workshop;
    m.mobs_enabled = meta.mobs_enabled;
    m.keep_inventory = meta.keep_inventory;
    m.fire_spread_enabled = meta.fire_spread_enabled;
    return save::save_world_meta(name, m);
}

}  // namespace morvatel::server_io
