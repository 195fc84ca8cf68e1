// World archives (.morworld): a gzip-compressed tar of one world folder, the
// form in which worlds travel between computers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "save/world_meta.hpp"
#include "save/world_save.hpp"

namespace morvatel {
struct World;
}

namespace morvatel::world_archive {

// Pictures above this are left out of an archive.
inline constexpr std::uint64_t MAX_EXHIBIT_BYTES = 12582912;
// Unpacking stops past this many bytes, so a small archive cannot fill the disk.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = 536870912;
// Archives are read whole into memory; the compressed file is bounded too.
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 268435456;

using Picture = std::pair<std::string, std::vector<std::uint8_t>>;

Result<std::vector<std::uint8_t>> pack_world(const WorldMeta& meta, const WorldSave& save, const World& world,
                                             const std::vector<Picture>& pictures);

struct Unpacked {
    WorldMeta meta;
    WorldSave save;
    std::vector<Picture> pictures;
};
// Chunks go into `world`; nothing else is touched.
Result<Unpacked> unpack_world(std::span<const std::uint8_t> bytes, World& world);

std::string dedupe_world_name(std::string_view name, const std::vector<std::string>& existing);

// The raw tar and gzip layers, exposed for tests.
std::vector<std::uint8_t> tar_entry(std::string_view path, std::span<const std::uint8_t> data);
// The archive before it is compressed.
Result<std::vector<std::uint8_t>> tar_world(const WorldMeta& meta, const WorldSave& save, const World& world,
                                            const std::vector<Picture>& pictures);
Result<std::vector<std::uint8_t>> gzip(std::span<const std::uint8_t> data);

}  // namespace morvatel::world_archive
