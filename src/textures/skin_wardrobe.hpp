// The player's saved skins, one of them worn, and their file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "textures/skin_pictures.hpp"

namespace morvatel {

struct SkinEntry {
    std::uint32_t id = 0;
    std::string name;
    std::optional<std::vector<std::uint8_t>> rgba;  // none: the default skin
    std::optional<std::string> mc_handle, mc_uuid;
    std::uint64_t created = 0, modified = 0;
    bool operator==(const SkinEntry&) const = default;
};

// Never empty; `equipped` names a present entry; ids are never reused.
struct SkinWardrobe {
    std::vector<SkinEntry> entries;
    std::uint32_t equipped = 1;
    std::uint32_t next_id = 2;

    static SkinWardrobe starting();
    static SkinWardrobe from_parts(std::vector<SkinEntry> entries, std::uint32_t equipped, std::uint32_t next_id);

    const SkinEntry* find(std::uint32_t id) const;
    CosmeticDescriptor active_descriptor() const;
    bool update_rgba(std::uint32_t id, std::vector<std::uint8_t> rgba, std::uint64_t now);
    std::uint32_t add_from_rgba(std::string name, std::vector<std::uint8_t> rgba, std::uint64_t now);
    std::uint32_t add_from_minecraft(std::string handle, std::string uuid, std::vector<std::uint8_t> rgba,
                                     std::uint64_t now);
    std::uint32_t add_blank(std::uint64_t now);
    std::optional<std::uint32_t> duplicate(std::uint32_t id, std::uint64_t now);
    bool rename(std::uint32_t id, std::string name);
    // Refused for the worn skin and for the last one.
    bool remove(std::uint32_t id);

    bool operator==(const SkinWardrobe&) const = default;
};

namespace skin_wardrobe_store {

// Writes the whole wardrobe through a sibling temporary file, so a failed
// write leaves the old file whole. `write` stands in for the file system in tests.
using WriteFn = std::function<Status(const std::filesystem::path&, std::span<const std::uint8_t>)>;
std::vector<std::uint8_t> encode(const SkinWardrobe& wardrobe, std::string& error);
Status save_to_path(const std::filesystem::path& path, const SkinWardrobe& wardrobe, const WriteFn& write = {});
// No wardrobe when the file does not exist.
Result<std::optional<SkinWardrobe>> load_from_path(const std::filesystem::path& path);
Result<SkinWardrobe> decode(std::span<const std::uint8_t> bytes);

}  // namespace skin_wardrobe_store

}  // namespace morvatel
