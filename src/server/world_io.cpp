/*
 * Gives the server its world operations by name, forwarding nearly all of them to the save layer,
 * so that folder rules and the metadata format stay there.
 */
#include "server/world_io.hpp"

#include <fmt/format.h>

#include "items/inventory.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel::server_io {

std::filesystem::path worlds_root() { return save::worlds_root(); }

Status check_world_name(std::string_view name) { return save::check_folder_name(name); }

// Only joins the path; the name is not checked here and the folder need not exist.
std::filesystem::path world_dir(std::string_view name) { return save::worlds_root() / std::string(name); }

bool world_exists(std::string_view name) { return save::world_exists(name); }

Status check_world_opens(std::string_view name) {
    // The server opens the main save, never the autosave.
    if (auto refused = save::check_world_opens(name, false))
        return fail(fmt::format("{} ({})", refused->reason, refused->detail));
    return {};
}

Status settle_world(std::string_view name) { return save::settle_world_folder(name); }

bool world_meta_readable(std::string_view name) {
    // The link itself is examined, not its target, so a dangling link still counts as present and
    // goes on to the readability test. A missing file or a failed lookup gives false without
    // throwing.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(world_dir(name) / "world_meta.json", ec)) &&
           !save::world_meta_unreadable(name);
}

WorldMeta load_world_meta(std::string_view name) { return save::load_world_meta(name); }

Status write_world_meta(std::string_view name, const WorldMeta& meta) { return save::save_world_meta(name, meta); }

}  // namespace morvatel::server_io
