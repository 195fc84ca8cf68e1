#include "save/world_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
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

Result<std::vector<std::uint8_t>> pack_world(const WorldMeta& meta, const WorldSave& save, const World& world,
                                             const std::vector<Picture>& pictures) {
    auto tar = tar_world(meta, save, world, pictures);
    if (!tar) return std::unexpected(tar.error());
    return gzip(*tar);
}

Result<std::vector<std::uint8_t>> tar_world(const WorldMeta& meta, const WorldSave& save, const World& world,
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
    return tar;
}

namespace {

// A world_meta.json is a few kilobytes; this is the bound its own reader keeps.
constexpr std::uint64_t MAX_ARCHIVED_META_BYTES = 8ull << 20;

// The archive's tar, inflated only as far as it is read: a member refused by
// its declared size is never inflated. What follows the end blocks is inflated
// only to check the trailer, and counts against the limit like the rest.
class TarStream {
public:
    TarStream(std::span<const std::uint8_t> gz, std::uint64_t limit) : limit_(limit) {
        ready_ = inflateInit2(&zs_, 15 + 16) == Z_OK;
        zs_.next_in = const_cast<Bytef*>(gz.data());
        zs_.avail_in = static_cast<uInt>(gz.size());
    }
    ~TarStream() {
        if (ready_) inflateEnd(&zs_);
    }
    TarStream(const TarStream&) = delete;
    TarStream& operator=(const TarStream&) = delete;

    // True when the stream ended cleanly before another byte.
    Result<bool> at_end() {
        if (pos_ < len_) return false;
        if (auto r = refill(); !r) return std::unexpected(r.error());
        return pos_ == len_;
    }
    // Exactly n bytes, appended to `out`, or dropped when it is null.
    Status read(std::uint64_t n, std::vector<std::uint8_t>* out) {
        while (n > 0) {
            if (pos_ == len_) {
                if (auto r = refill(); !r) return r;
                if (pos_ == len_) return fail("tar entry", "entry runs past the end of the archive");
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
            if (out) out->insert(out->end(), buf_.data() + pos_, buf_.data() + pos_ + take);
            pos_ += take;
            n -= take;
        }
        return {};
    }
    // Up to n bytes dropped: a last member's padding may be cut short.
    Status skip_upto(std::uint64_t n) {
        while (n > 0) {
            if (pos_ == len_) {
                if (auto r = refill(); !r) return r;
                if (pos_ == len_) return {};
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, len_ - pos_));
            pos_ += take;
            n -= take;
        }
        return {};
    }
    // The rest of the stream, read and dropped: gzip checks its CRC and length
    // only at its very end, so an archive is whole only once that is read.
    Status finish() {
        while (!ended_) {
            if (auto r = refill(); !r) return r;
            if (!ended_ && pos_ == len_) return fail("bounded read", "unexpected end of stream");
        }
        pos_ = len_;
        return {};
    }
    // The tar bytes read so far: what a member may still add must fit under the limit.
    std::uint64_t read_so_far() const { return produced_ - (len_ - pos_); }
    std::uint64_t limit() const { return limit_; }

private:
    Status refill() {
        pos_ = len_ = 0;
        if (!ready_) return fail("bounded read", "inflateInit failed");
        while (!ended_ && len_ == 0) {
            zs_.next_out = buf_.data();
            zs_.avail_out = static_cast<uInt>(buf_.size());
            int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) ended_ = true;
            else if (rc != Z_OK)
                return fail("bounded read",
                            zs_.msg ? zs_.msg : (rc == Z_BUF_ERROR ? "unexpected end of stream" : "corrupt stream"));
            len_ = buf_.size() - zs_.avail_out;
            produced_ += len_;
            if (produced_ > limit_)
                return std::unexpected(
                    fmt::format("import exceeds {}-byte decompression limit (possible bomb)", limit_));
            if (!ended_ && len_ == 0 && zs_.avail_in == 0) return fail("bounded read", "unexpected end of stream");
        }
        return {};
    }

    z_stream zs_{};
    bool ready_ = false, ended_ = false;
    std::array<std::uint8_t, 65536> buf_{};
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t limit_;
};

// How large a member of that name may be, when the archive keeps it; none for one it skips.
std::optional<std::uint64_t> kept_member_limit(std::string_view name) {
    if (name == "world_meta.json") return MAX_ARCHIVED_META_BYTES;
    if (name == "world.dat") return MAX_UNPACKED_BYTES;
    if (name.starts_with("chunks/")) return CHUNK_BYTES;
    if (name.starts_with("exhibits/")) return MAX_EXHIBIT_BYTES;
    return std::nullopt;
}

}  // namespace

Result<Unpacked> unpack_world(std::span<const std::uint8_t> bytes, World& world) {
    if (bytes.size() > MAX_ARCHIVE_BYTES)
        return std::unexpected(fmt::format("archive is {} bytes, more than the {}-byte limit", bytes.size(),
                                           MAX_ARCHIVE_BYTES));
    TarStream tar(bytes, MAX_UNPACKED_BYTES);

    std::optional<WorldMeta> meta;
    std::optional<WorldSave> save;
    std::vector<std::pair<ChunkKey, Chunk>> chunks;
    std::vector<Picture> pictures;

    std::optional<std::string> next_name;  // from a long-name member, for the member after it
    std::vector<std::uint8_t> header, body;
    for (;;) {
        auto end = tar.at_end();
        if (!end) return std::unexpected(end.error());
        if (*end) break;
        header.clear();
        if (auto r = tar.read(BLOCK, &header); !r) {
            // A short tail after the last member is no member.
            if (r.error().find("runs past the end") != std::string::npos) break;
            return std::unexpected(r.error());
        }
        const std::uint8_t* h = header.data();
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
        // Sizes are checked as declared, before a byte of the member is inflated.
        const std::uint64_t padded = (size + BLOCK - 1) / BLOCK * BLOCK;
        if (size > tar.limit() || padded > tar.limit() - tar.read_so_far())
            return std::unexpected(
                fmt::format("import exceeds {}-byte decompression limit (possible bomb)", tar.limit()));
        auto take = [&](bool keep) -> Status {
            body.clear();
            if (auto r = tar.read(size, keep ? &body : nullptr); !r) return r;
            return tar.skip_upto(padded - size);
        };
        if (type == 'L' || type == 'x') {
            if (size > MAX_LONG_NAME * 4) return fail("tar entry", "long name entry too large");
            if (auto r = take(true); !r) return std::unexpected(r.error());
            std::optional<std::string> long_name;
            if (type == 'L') {
                std::string_view n(reinterpret_cast<const char*>(body.data()), body.size());
                while (n.ends_with('\0')) n.remove_suffix(1);
                long_name = std::string(n);
            } else {
                long_name = pax_path(body);
            }
            if (long_name && long_name->size() > MAX_LONG_NAME) return fail("tar entry", "name too long");
            if (long_name) next_name = std::move(long_name);
            continue;
        }
        if (next_name) name = std::move(*std::exchange(next_name, std::nullopt));
        bool skip = type != '0' && type != '\0';
        if (!skip && unsafe_path(name)) {
            archive_log()->warn("Skipping suspicious tar entry: {}", name);
            skip = true;
        }
        if (name.starts_with("./")) name.erase(0, 2);
        const auto limit = skip ? std::nullopt : kept_member_limit(name);
        if (!limit) {
            if (auto r = take(false); !r) return std::unexpected(r.error());
            continue;
        }
        if (size > *limit) {
            if (name.starts_with("chunks/")) return fail("bad chunk", name);
            if (name.starts_with("exhibits/")) {
                // The same limit as on export: an archive from elsewhere brings no larger picture.
                archive_log()->warn("Skipping oversized exhibit image '{}' ({} bytes > {})",
                                    save::sanitize_image_ref(name.substr(9)), size, MAX_EXHIBIT_BYTES);
                if (auto r = take(false); !r) return std::unexpected(r.error());
                continue;
            }
            return fail("tar entry", fmt::format("{} is {} bytes, more than the {}-byte limit", name, size, *limit));
        }
        if (auto r = take(true); !r) return std::unexpected(r.error());
        std::span<const std::uint8_t> data(body);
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
            pictures.emplace_back(clean, std::vector<std::uint8_t>(data.begin(), data.end()));
        }
    }
    if (auto r = tar.finish(); !r) return std::unexpected(r.error());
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
