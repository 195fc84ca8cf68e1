#include "save/world_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <unordered_set>

#include <fmt/format.h>

#include "common/log.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "world/world.hpp"

namespace morvatel::world_archive {

namespace {

constexpr std::size_t BLOCK = 512;

auto archive_log() { return log::get("morvatel_engine::world_archive"); }

void put_octal(std::uint8_t* field, std::size_t width, std::uint64_t value) {
    // width includes the terminating NUL
    std::string digits = fmt::format("{:0{}o}", value, width - 1);
    std::memcpy(field, digits.data(), width - 1);
    field[width - 1] = 0;
}

std::uint64_t read_octal(const std::uint8_t* field, std::size_t width, bool& ok) {
    std::uint64_t v = 0;
    std::size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    bool any = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (std::uint64_t{1} << 60)) {
            ok = false;
            return 0;
        }
        v = v * 8 + (field[i] - '0');
        any = true;
    }
    if (!any) ok = false;
    return v;
}

bool unsafe_path(std::string_view p) { return p.find("..") != std::string_view::npos || p.starts_with("/"); }

}  // namespace

namespace {

// One GNU-variant header: name field, mode 644, zero owner fields, size,
// modification time 0, the type flag, magic "ustar " and version " \0", and
// the checksum as seven octal digits and a NUL.
void put_header(std::vector<std::uint8_t>& out, std::string_view name, std::uint64_t size, char type) {
    std::size_t at = out.size();
    out.resize(at + BLOCK, 0);
    std::uint8_t* h = out.data() + at;
    std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
    put_octal(h + 100, 8, 0644);
    put_octal(h + 124, 12, size);
    put_octal(h + 136, 12, 0);
    h[156] = static_cast<std::uint8_t>(type);
    std::memcpy(h + 257, "ustar  ", 8);  // "ustar " then " \0"
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) sum += h[i];
    put_octal(h + 148, 8, sum);
}

void put_data(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + (BLOCK - data.size() % BLOCK) % BLOCK, 0);
}

// Longer than this, a member's name is carried by a GNU long-name member.
constexpr std::size_t NAME_FIELD = 100;
// Names from an archive longer than this are refused.
constexpr std::uint64_t MAX_LONG_NAME = 4096;

// The "path" record of a pax extended header, if it has one.
std::optional<std::string> pax_path(std::span<const std::uint8_t> data) {
    std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
    std::optional<std::string> path;
    while (!rest.empty()) {
        std::size_t space = rest.find(' ');
        if (space == std::string_view::npos || space == 0 || space > 20) break;
        std::size_t len = 0;
        for (char c : rest.substr(0, space)) {
            if (c < '0' || c > '9') return path;
            len = len * 10 + static_cast<std::size_t>(c - '0');
        }
        if (len <= space + 1 || len > rest.size()) break;
        std::string_view record = rest.substr(space + 1, len - space - 1);
        if (record.ends_with('\n')) record.remove_suffix(1);
        if (record.starts_with("path=")) path = std::string(record.substr(5));
        rest.remove_prefix(len);
    }
    return path;
}

}  // namespace

std::vector<std::uint8_t> tar_entry(std::string_view path, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    if (path.size() > NAME_FIELD) {
        std::vector<std::uint8_t> long_name(path.begin(), path.end());
        long_name.push_back(0);
        put_header(out, "././@LongLink", long_name.size(), 'L');
        put_data(out, long_name);
    }
    put_header(out, path, data.size(), '0');
    put_data(out, data);
    return out;
}

Result<std::vector<std::uint8_t>> gzip(std::span<const std::uint8_t> data) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("gzip", "deflateInit failed");
    // No name, no time stamp, operating system unknown: the same world gives
    // the same bytes on every computer.
    gz_header header{};
    header.os = 255;
    deflateSetHeader(&zs, &header);
    std::vector<std::uint8_t> out(deflateBound(&zs, data.size()) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    std::size_t n = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return fail("gzip finish", "deflate did not finish");
    out.resize(n);
    return out;
}

Result<std::vector<std::uint8_t>> gunzip_bounded(std::span<const std::uint8_t> data, std::uint64_t limit) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return fail("bounded read", "inflateInit failed");
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::string why = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "unexpected end of stream" : "corrupt stream");
            inflateEnd(&zs);
            return fail("bounded read", why);
        }
        std::size_t got = sizeof buf - zs.avail_out;
        if (out.size() + got > limit) {
            inflateEnd(&zs);
            return std::unexpected(fmt::format("import exceeds {}-byte decompression limit (possible bomb)", limit));
        }
        out.insert(out.end(), buf, buf + got);
    }
    inflateEnd(&zs);
    return out;
}

Result<std::vector<std::uint8_t>> pack_world(const WorldMeta& meta, const WorldSave& save, const World& world,
                                             const std::vector<Picture>& pictures) {
    std::vector<std::uint8_t> tar;
    auto add = [&](std::string_view path, std::span<const std::uint8_t> data) {
        auto e = tar_entry(path, data);
        tar.insert(tar.end(), e.begin(), e.end());
    };
    std::string meta_json = meta.to_json();
    add("world_meta.json", std::span(reinterpret_cast<const std::uint8_t*>(meta_json.data()), meta_json.size()));
    auto dat = encode_world_save(save);
    if (!dat) return fail("serialise world", dat.error());
    add("world.dat", *dat);

    auto keys = save::partition_chunks_for_save(world).first;
    std::sort(keys.begin(), keys.end(), [](ChunkKey a, ChunkKey b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    for (ChunkKey key : keys) {
        const Chunk* chunk = world.get_chunk(key);
        if (!chunk) continue;
        add("chunks/" + save::chunk_file_name(key), chunk->as_bytes());
    }
    for (const auto& [ref, bytes] : pictures) {
        std::string clean = save::sanitize_image_ref(ref);
        if (clean.empty() || clean.find("..") != std::string::npos) {
            archive_log()->warn("Skipping exhibit image with unsafe ref: {}", ref);
            continue;
        }
        if (bytes.size() > MAX_EXHIBIT_BYTES) {
            archive_log()->warn("Skipping oversized exhibit image '{}' ({} bytes > {})", clean, bytes.size(),
                                MAX_EXHIBIT_BYTES);
            continue;
        }
        add("exhibits/" + clean, bytes);
    }
    tar.resize(tar.size() + 2 * BLOCK, 0);
    return gzip(tar);
}

Result<Unpacked> unpack_world(std::span<const std::uint8_t> bytes, World& world) {
    if (bytes.size() > MAX_ARCHIVE_BYTES)
        return std::unexpected(fmt::format("archive is {} bytes, more than the {}-byte limit", bytes.size(),
                                           MAX_ARCHIVE_BYTES));
    auto tar = gunzip_bounded(bytes, MAX_UNPACKED_BYTES);
    if (!tar) return std::unexpected(tar.error());

    std::optional<WorldMeta> meta;
    std::optional<WorldSave> save;
    std::vector<std::pair<ChunkKey, Chunk>> chunks;
    std::vector<Picture> pictures;

    std::size_t pos = 0;
    const auto& t = *tar;
    std::optional<std::string> next_name;  // from a long-name member, for the member after it
    while (pos + BLOCK <= t.size()) {
        const std::uint8_t* h = t.data() + pos;
        if (std::all_of(h, h + BLOCK, [](std::uint8_t b) { return b == 0; })) break;
        unsigned sum = 0;
        for (std::size_t i = 0; i < BLOCK; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
        bool ok = true;
        std::uint64_t stored_sum = read_octal(h + 148, 8, ok);
        std::uint64_t size = read_octal(h + 124, 12, ok);
        if (!ok || stored_sum != sum) return fail("tar entry", "bad header");
        std::string name(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 100));
        // Only the POSIX layout has a prefix field; the GNU one keeps times there.
        if (std::memcmp(h + 257, "ustar\0", 6) == 0 && h[345] != 0) {
            std::string prefix(reinterpret_cast<const char*>(h + 345), strnlen(reinterpret_cast<const char*>(h + 345), 155));
            name = prefix + "/" + name;
        }
        char type = static_cast<char>(h[156]);
        pos += BLOCK;
        if (size > t.size() - pos) return fail("tar entry", "entry runs past the end of the archive");
        std::span<const std::uint8_t> data(t.data() + pos, size);
        pos += (size + BLOCK - 1) / BLOCK * BLOCK;
        if (type == 'L' || type == 'x') {
            if (size > MAX_LONG_NAME * 4) return fail("tar entry", "long name entry too large");
            std::optional<std::string> long_name;
            if (type == 'L') {
                std::string_view n(reinterpret_cast<const char*>(data.data()), data.size());
                while (n.ends_with('\0')) n.remove_suffix(1);
                long_name = std::string(n);
            } else {
                long_name = pax_path(data);
            }
            if (long_name && long_name->size() > MAX_LONG_NAME) return fail("tar entry", "name too long");
            if (long_name) next_name = std::move(long_name);
            continue;
        }
        if (next_name) name = std::move(*std::exchange(next_name, std::nullopt));
        if (type != '0' && type != '\0') continue;
        if (unsafe_path(name)) {
            archive_log()->warn("Skipping suspicious tar entry: {}", name);
            continue;
        }
        if (name.starts_with("./")) name.erase(0, 2);
        if (name == "world_meta.json") {
            auto m = WorldMeta::from_json_bytes(data);
            if (!m) return fail("parse meta", m.error());
            meta = std::move(*m);
        } else if (name == "world.dat") {
            auto s = read_world_save(data);
            if (!s) return std::unexpected(s.error());
            save = std::move(*s);
        } else if (name.starts_with("chunks/")) {
            // Canonical names only: an alias would replace the chunk it names.
            auto key = save::parse_chunk_file_name(name.substr(7));
            if (key && save::chunk_file_name(*key) != name.substr(7)) key.reset();
            auto chunk = key ? Chunk::from_bytes(data) : std::nullopt;
            if (!chunk) return fail("bad chunk", name);
            chunks.emplace_back(*key, std::move(*chunk));
        } else if (name.starts_with("exhibits/")) {
            std::string clean = save::sanitize_image_ref(name.substr(9));
            if (clean.empty() || clean.find("..") != std::string::npos) {
                archive_log()->warn("Skipping suspicious exhibit image entry: {}", name);
                continue;
            }
            // The same limit as on export: an archive from elsewhere brings no larger picture.
            if (data.size() > MAX_EXHIBIT_BYTES) {
                archive_log()->warn("Skipping oversized exhibit image '{}' ({} bytes > {})", clean, data.size(),
                                    MAX_EXHIBIT_BYTES);
                continue;
            }
            pictures.emplace_back(clean, std::vector<std::uint8_t>(data.begin(), data.end()));
        }
    }
    if (!meta) return std::unexpected(std::string("Missing world_meta.json in archive"));
    if (!save) return std::unexpected(std::string("Missing world.dat in archive"));
    // Only a whole archive reaches the world.
    for (auto& [key, chunk] : chunks) {
        world.edited_columns.insert({key.x, key.z});  // kept by the next save, like any stored chunk
        world.chunk_or_create(key) = std::move(chunk);
    }
    return Unpacked{std::move(*meta), std::move(*save), std::move(pictures)};
}

std::string dedupe_world_name(std::string_view name, const std::vector<std::string>& existing) {
    auto taken = [&](const std::string& n) { return std::find(existing.begin(), existing.end(), n) != existing.end(); };
    std::string base(name);
    if (!taken(base)) return base;
    std::string first = fmt::format("{} (imported)", base);
    if (!taken(first)) return first;
    for (std::uint64_t i = 2;; ++i) {
        std::string n = fmt::format("{} (imported {})", base, i);
        if (!taken(n)) return n;
    }
}

}  // namespace morvatel::world_archive
