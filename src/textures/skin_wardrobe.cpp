/*
 * Holds the list of skins and converts it to and from one byte format. Edits find their entry by
 * id, and new entries take their id from next_id. encode and decode must agree on the order of the
 * fields, so a change to one needs the same change in the other. Pixels are stored as PNG through
 * the cosmetics functions. Loaded data goes through from_parts, which repairs the worn id and the
 * id counter before a wardrobe is handed out.
 */
#include "textures/skin_wardrobe.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "common/binary.hpp"
#include "common/files.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {

SkinWardrobe SkinWardrobe::starting() {
    SkinWardrobe w;
    // Id 1 matches the struct's defaults, equipped 1 and next_id 2.
    w.entries.push_back(SkinEntry{1, "Default", std::nullopt, std::nullopt, std::nullopt, 0, 0});
    return w;
}

// Builds a wardrobe from loose values and mends them. Entries 3 and 7 with equipped 5 and next_id
// 4 come out with 3 worn, the first entry, and next_id 8. An empty list gives the starting
// wardrobe and drops the other two values.
SkinWardrobe SkinWardrobe::from_parts(std::vector<SkinEntry> entries, std::uint32_t equipped, std::uint32_t next_id) {
    if (entries.empty()) return starting();
    SkinWardrobe w;
    w.entries = std::move(entries);
    w.equipped = w.find(equipped) ? equipped : w.entries.front().id;
    std::uint32_t top = 0;
    for (const SkinEntry& e : w.entries) top = std::max(top, e.id);
    w.next_id = top == UINT32_MAX ? UINT32_MAX : std::max(next_id, top + 1);
    return w;
}

// The pointer leads into entries, so adding or removing an entry can leave it dangling.
const SkinEntry* SkinWardrobe::find(std::uint32_t id) const {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const SkinEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

// An entry without pixels gives an empty descriptor, which skin_rgba then draws as the default
// skin.
CosmeticDescriptor SkinWardrobe::active_descriptor() const {
    const SkinEntry* e = find(equipped);
    return CosmeticDescriptor{e ? e->rgba : std::nullopt};
}

// Giving pixels to an entry that had none ends its use of the default skin. The buffer should hold
// at least SKIN_BYTES, since encode refuses a shorter one and the whole save with it.
bool SkinWardrobe::update_rgba(std::uint32_t id, std::vector<std::uint8_t> rgba, std::uint64_t now) {
    auto* e = const_cast<SkinEntry*>(find(id));
    if (!e) return false;
    e->rgba = std::move(rgba);
    e->modified = now;
    return true;
}

std::uint32_t SkinWardrobe::add_from_rgba(std::string name, std::vector<std::uint8_t> rgba, std::uint64_t now) {
    const std::uint32_t id = next_id++;
    entries.push_back(SkinEntry{id, std::move(name), std::move(rgba), std::nullopt, std::nullopt, now, now});
    return id;
}

std::uint32_t SkinWardrobe::add_from_minecraft(std::string handle, std::string uuid, std::vector<std::uint8_t> rgba,
                                               std::uint64_t now) {
    const std::uint32_t id = next_id++;
    // The handle serves as both name and mc_handle, so it is copied; a later rename changes just
    // the name.
    entries.push_back(SkinEntry{id, handle, std::move(rgba), handle, std::move(uuid), now, now});
    return id;
}

std::uint32_t SkinWardrobe::add_blank(std::uint64_t now) {
    // Read before add_from_rgba advances the counter, so name and id agree: with next_id 5 the
    // entry is "Skin 5" with id 5.
    const std::uint32_t id = next_id;
    return add_from_rgba(fmt::format("Skin {}", id), std::vector<std::uint8_t>(texture_gen::SKIN_BYTES, 0), now);
}

std::optional<std::uint32_t> SkinWardrobe::duplicate(std::uint32_t id, std::uint64_t now) {
    const SkinEntry* src = find(id);
    if (!src) return std::nullopt;
    // A full copy is taken before push_back, which may move the entries and leave src dangling.
    // Pixels and Minecraft fields come along; the worn skin stays as it was.
    SkinEntry copy = *src;
    copy.id = next_id++;
    copy.name = src->name + " copy";
    copy.created = copy.modified = now;
    entries.push_back(std::move(copy));
    return entries.back().id;
}

// modified stays as it was, since it follows the pixels and not the name.
bool SkinWardrobe::rename(std::uint32_t id, std::string name) {
    auto* e = const_cast<SkinEntry*>(find(id));
    if (!e) return false;
    e->name = std::move(name);
    return true;
}

bool SkinWardrobe::remove(std::uint32_t id) {
    // These tests keep the list from becoming empty and equipped from naming a missing entry.
    if (id == equipped || entries.size() <= 1 || !find(id)) return false;
    std::erase_if(entries, [&](const SkinEntry& e) { return e.id == id; });
    return true;
}

namespace skin_wardrobe_store {

namespace {

// Far above any real wardrobe; a file claiming more is damaged.
constexpr std::uint64_t MAX_FILE = 256ull << 20;

// The flag byte keeps a missing text apart from an empty one.
void opt_text(Writer& w, const std::optional<std::string>& s) {
    w.u8(s ? 1 : 0);
    if (s) w.str(*s);
}

// An empty result can mean an absent text or a failed read, so the caller has to ask r.ok().
std::optional<std::string> read_opt_text(Reader& r) {
    const std::uint8_t flag = r.u8();
    if (!r.ok()) return std::nullopt;
    if (flag > 1) {
        r.set_error("decode: presence flag is not 0 or 1");
        return std::nullopt;
    }
    if (flag == 0) return std::nullopt;
    return r.str();
}

}  // namespace

// On failure error is filled and the result is empty. error is not cleared here, so it must be
// empty on entry.
std::vector<std::uint8_t> encode(const SkinWardrobe& wardrobe, std::string& error) {
    Writer w;
    w.u8(1);
    w.len(wardrobe.entries.size());
    for (const SkinEntry& e : wardrobe.entries) {
        w.u32(e.id);
        w.str(e.name);
        // The flag marks the default skin: 1 means no pixels, 0 means a picture follows.
        w.u8(e.rgba ? 0 : 1);
        if (e.rgba) {
            if (e.rgba->size() < texture_gen::SKIN_BYTES) {
                error = "skin must be 64×64 RGBA (16384 bytes)";
                return {};
            }
            auto png = cosmetics::encode_skin_png(std::span(*e.rgba).first(texture_gen::SKIN_BYTES));
            if (!png) {
                error = fmt::format("encode skin png: {}", png.error());
                return {};
            }
            w.blob(*png);
        } else {
            // A zero length stands in for the picture, so decode can read a blob in both cases.
            w.len(0);
        }
        opt_text(w, e.mc_handle);
        opt_text(w, e.mc_uuid);
        w.u64(e.created);
        w.u64(e.modified);
    }
    w.u32(wardrobe.equipped);
    w.u32(wardrobe.next_id);
    return std::move(w.bytes);
}

Status save_to_path(const std::filesystem::path& path, const SkinWardrobe& wardrobe, const WriteFn& write) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail("mkdir profile", ec.message());
    std::string error;
    // Encoding finishes before the write starts, so a skin that cannot be encoded leaves the old
    // file untouched.
    auto bytes = encode(wardrobe, error);
    if (!error.empty()) return fail(error);
    Status done = write ? write(path, bytes) : write_file_atomic(path, std::span<const std::uint8_t>(bytes));
    if (!done) return fail("write skins", done.error());
    return {};
}

// Of an entry's 39 bytes, 23 are the id, three flags and two times; the other 16 are the lengths
// of name and picture.
Result<SkinWardrobe> decode(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    (void)r.u8();  // the version byte is not looked at
    // An entry takes at least 39 bytes, so a claimed count is bounded by the file.
    const std::size_t n = r.len(39);
    std::vector<SkinEntry> entries;
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        SkinEntry e;
        e.id = r.u32();
        e.name = r.str();
        const std::uint8_t is_default = r.u8();
        const std::vector<std::uint8_t> png = r.blob();
        e.mc_handle = read_opt_text(r);
        e.mc_uuid = read_opt_text(r);
        e.created = r.u64();
        e.modified = r.u64();
        // Tested before the picture is decoded, so a cut-off file reports the reader's error and
        // not a bad picture.
        if (!r.ok()) break;
        if (is_default != 1) {
            auto px = cosmetics::decode_skin_64(png);
            if (!px) return fail(px.error());
            e.rgba = std::move(*px);
        }
        entries.push_back(std::move(e));
    }
    const std::uint32_t equipped = r.u32();
    const std::uint32_t next_id = r.u32();
    if (!r.ok()) return fail("deserialize skin wardrobe", r.error());
    return SkinWardrobe::from_parts(std::move(entries), equipped, next_id);
}

Result<std::optional<SkinWardrobe>> load_from_path(const std::filesystem::path& path) {
    std::error_code ec;
    // When the existence test itself fails, the code goes on to the read, whose error is then
    // reported.
    if (!std::filesystem::exists(path, ec) && !ec) return std::optional<SkinWardrobe>{};
    auto bytes = read_own_file(path, MAX_FILE);
    if (!bytes) return fail("read skins", bytes.error());
    auto w = decode(*bytes);
    if (!w) return fail(w.error());
    return std::optional<SkinWardrobe>{std::move(*w)};
}

}  // namespace skin_wardrobe_store

}  // namespace morvatel
