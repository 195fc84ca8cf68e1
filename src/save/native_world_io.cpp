/*
 * Turns a world folder into one archive in memory, and an archive back into a new world folder.
 * Export loads the world and gathers the pictures its exhibits name before packing. Import unpacks
 * the archive before it touches the disk, then looks for a folder name not yet taken and writes
 * the world ahead of its pictures. A picture that cannot be read or written costs only that
 * picture, while a failed load, unpack or world write ends the call with an error.
 */
#include "save/native_world_io.hpp"

#include <filesystem>
#include <unordered_set>

#include "common/files.hpp"
#include "common/log.hpp"
#include "save/save.hpp"
#include "save/world_archive.hpp"
#include "save/worlds_folder.hpp"
#include "world/world.hpp"

namespace morvatel::native_world_io {

namespace fs = std::filesystem;

namespace {
auto io_log() { return log::get("morvatel_engine::native_world_io"); }
}  // namespace

Result<std::vector<std::uint8_t>> export_world_native(std::string_view folder) {
    if (auto ok = save::check_folder_name(folder); !ok) return std::unexpected(ok.error());
    WorldMeta meta = save::load_world_meta(folder);
    World world;
    auto loaded = save::load_world(folder, world);
    if (!loaded) return std::unexpected(loaded.error());
    std::vector<world_archive::Picture> pictures;
    std::unordered_set<std::string> taken;
    for (const Exhibit& e : loaded->save.exhibits) {
        std::string ref = save::sanitize_image_ref(e.image_ref);
        // Exhibits may share a picture, so each sanitized ref is packed once; the insert comes
        // last in the test, which keeps refused refs out of taken. A ref with ".." is passed over,
        // as it could lead out of the folder.
        if (ref.empty() || ref.find("..") != std::string::npos || !taken.insert(ref).second) continue;
        // One byte over the limit is enough for the packer to leave it out with a warning.
        auto bytes = read_own_file(save::exhibit_image_path(folder, ref), world_archive::MAX_EXHIBIT_BYTES + 1);
        if (!bytes) {
            // The size is asked for only to explain the failed read; a picture that failed for
            // another reason is left out without a log line.
            std::error_code ec;
            auto size = fs::file_size(save::exhibit_image_path(folder, ref), ec);
            if (!ec && size > world_archive::MAX_EXHIBIT_BYTES)
                io_log()->warn("Skipping oversized exhibit image '{}' ({} bytes > {})", ref, size,
                               world_archive::MAX_EXHIBIT_BYTES);
            continue;
        }
        pictures.emplace_back(std::move(ref), std::move(*bytes));
    }
    return world_archive::pack_world(meta, loaded->save, world, pictures);
}

Result<std::string> import_world_native(std::span<const std::uint8_t> bytes) {
    World world;
    auto unpacked = world_archive::unpack_world(bytes, world);
    if (!unpacked) return std::unexpected(unpacked.error());
    std::string base = save::sanitize_folder_name(unpacked->meta.display_name);
    // Every folder under the root counts as taken, so an import never writes into
    // the workshop or a folder without a world.dat.
    std::vector<std::string> taken;
    for (const auto& e : save::list_world_entries()) taken.push_back(e.folder);
    std::error_code ec;
    for (fs::directory_iterator it(save::worlds_root(), ec), end; !ec && it != end; it.increment(ec))
        taken.push_back(it->path().filename().string());
    taken.emplace_back(save::WORKSHOP_FOLDER);
    std::string folder = world_archive::dedupe_world_name(base, taken);
    if (auto ok = save::check_folder_name(folder); !ok) return std::unexpected(ok.error());
    // The shown name follows the folder only when deduping changed the base; otherwise the
    // archive's own display name stays, even where sanitizing altered it for the folder.
    if (folder != base) unpacked->meta.display_name = folder;
    if (auto ok = save::write_world_folder(folder, unpacked->meta, unpacked->save, world); !ok)
        return std::unexpected(ok.error());
    for (const auto& [ref, data] : unpacked->pictures) {
        fs::path path = save::exhibit_image_path(folder, ref);
        // ec is not looked at here: a folder that could not be made shows as a failed write below,
        // and the import still succeeds.
        fs::create_directories(path.parent_path(), ec);
        if (auto ok = write_file_atomic(path, std::span<const std::uint8_t>(data), false); !ok)
            io_log()->warn("Failed to write imported exhibit image '{}': {}", ref, ok.error());
    }
    io_log()->info("Imported world '{}' as folder '{}' ({} exhibit image(s))", unpacked->meta.display_name, folder,
                   unpacked->pictures.size());
    return folder;
}

}  // namespace morvatel::native_world_io
