/*
 * Turns kept players and the changes made to them into file bytes and back. KeptPlayersBook queues
 * changes as they are told, folds them into its list up to a mark, and hands a save either the
 * whole list or only the frames of what changed. Reading decodes the whole file, then the changes
 * file, and with_changes replays the second over the first. Damaged parts are skipped where the
 * form allows it, after the bytes are copied aside. After files_at the caller reports the outcome
 * through written, as the next save builds on it.
 */
#include "save/kept_players.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel {

namespace {

auto kept_log() { return log::get("morvatel_engine::save"); }

// The first bytes of every file of kept players; the digits are its form.
// The second form adds each record's deeds, the third frames each record.
constexpr std::string_view KEPT_HEAD = "MVKEPT01";
constexpr std::string_view KEPT_HEAD_DEEDS = "MVKEPT02";
constexpr std::string_view KEPT_HEAD_FRAMED = "MVKEPT03";
// decode_kept_players skips KEPT_HEAD.size() bytes whichever head it found, so the heads have to
// be equally long.
static_assert(KEPT_HEAD.size() == KEPT_HEAD_DEEDS.size() && KEPT_HEAD.size() == KEPT_HEAD_FRAMED.size());

// A frame: its mark, the length of its body and the body's CRC-32, then the
// body. A reader that finds a frame damaged looks for the next mark.
constexpr std::array<std::uint8_t, 4> RECORD_MARK = {'K', 'R', 'E', 'C'};
constexpr std::array<std::uint8_t, 4> CHANGE_MARK = {'K', 'C', 'H', 'G'};
// Four bytes each for the mark, the length and the checksum.
constexpr std::size_t FRAME_BYTES = 12;

std::uint32_t checksum(std::span<const std::uint8_t> body) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), body.data(), static_cast<uInt>(body.size())));
}

void put_frame(Writer& w, const std::array<std::uint8_t, 4>& mark, std::span<const std::uint8_t> body) {
    w.raw(mark);
    w.u32(static_cast<std::uint32_t>(body.size()));
    w.u32(checksum(body));
    w.raw(body);
}

// The frames after `from`, each body whole by its checksum; what lies
// between them (a damaged frame, bytes no frame holds) is counted, not read.
struct Frames {
    // Views into the bytes given to read_frames, which must outlive them.
    std::vector<std::span<const std::uint8_t>> bodies;
    std::size_t damaged = 0;
    std::string first;  // what the first damage was
};
// Walks from frame to frame and stops at the end of the bytes or once it has `most` whole bodies.
// Damaged frames do not count toward that number.
Frames read_frames(std::span<const std::uint8_t> bytes, std::size_t from, const std::array<std::uint8_t, 4>& mark,
                   std::size_t most) {
    Frames out;
    // Counts one damage, keeps the text of the first, and returns where the next mark starts, or
    // the end of the bytes if there is none. The search begins one byte further on, so the same
    // bad frame is not found again and the loop moves forward. A mark that merely happens to lie
    // inside a damaged body still has to pass the length and checksum tests.
    auto damaged = [&](std::size_t at, std::string why) {
        if (out.damaged++ == 0) out.first = fmt::format("at byte {}: {}", at, why);
        auto next = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 1, bytes.end(), mark.begin(), mark.end());
        return static_cast<std::size_t>(next - bytes.begin());
    };
    std::size_t at = from;
    while (at < bytes.size() && out.bodies.size() < most) {
        // The size test comes first, so the comparison with the mark cannot read past the end.
        if (bytes.size() - at < FRAME_BYTES || !std::equal(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
            at = damaged(at, "no frame");
            continue;
        }
        Reader r(bytes.subspan(at + mark.size(), 8));
        const std::uint32_t length = r.u32(), sum = r.u32();
        // At least FRAME_BYTES are left here, so the subtraction cannot wrap, while adding the
        // length to the position might on a narrow size type. With 20 bytes left a body may have
        // 8; a length of 9 is damage.
        if (length > bytes.size() - at - FRAME_BYTES) {
            at = damaged(at, fmt::format("a frame of {} bytes past the end", length));
            continue;
        }
        auto body = bytes.subspan(at + FRAME_BYTES, length);
        if (checksum(body) != sum) {
            at = damaged(at, "a checksum that does not match");
            continue;
        }
        out.bodies.push_back(body);
        at += FRAME_BYTES + length;
    }
    // Reached with bytes left only when `most` stopped the loop. Whatever follows counts as a
    // single damage, however many frames it holds.
    if (at < bytes.size() && out.damaged++ == 0) out.first = fmt::format("{} bytes past the most frames", bytes.size() - at);
    return out;
}

std::string damage_text(std::size_t damaged, std::string_view what, const std::string& first) {
    return fmt::format("{} damaged {}{} skipped, the first {}", damaged, what, damaged == 1 ? "" : "s", first);
}

// One writer for the plain list and the book's own copy: the file is only
// ever one a reader takes back.
template <class Records, class Get>
Result<std::vector<std::uint8_t>> encode_records(const Records& players, Get get) {
    // Checked when writing because decode_kept_players refuses a whole file whose count is over
    // the limit.
    if (players.size() > KEPT_PLAYERS_LIMIT)
        return fail("encode kept players", fmt::format("{} records, at most {}", players.size(), KEPT_PLAYERS_LIMIT));
    Writer w;
    w.raw(std::span(reinterpret_cast<const std::uint8_t*>(KEPT_HEAD_FRAMED.data()), KEPT_HEAD_FRAMED.size()));
    // The count is what shows that a file was cut exactly between two frames, since the frames
    // before the cut still match their checksums.
    w.len(players.size());
    Writer body;
    for (const auto& record : players) {
        const KeptPlayer& p = get(record);
        if (p.key.size() > KEPT_KEY_BYTES)
            return fail("encode kept players", fmt::format("a key of {} bytes, at most {}", p.key.size(), KEPT_KEY_BYTES));
        // The same writer serves every record; without the clear, each frame would also carry the
        // records before it.
        body.bytes.clear();
        body.put(p);
        put_frame(w, RECORD_MARK, body.bytes);
    }
    // read_kept_players_file passes the same limit to read_own_file, so a longer file could be
    // written but not read back.
    if (w.bytes.size() > KEPT_PLAYERS_MAX_BYTES)
        return fail("encode kept players", fmt::format("{} bytes, at most {}", w.bytes.size(), KEPT_PLAYERS_MAX_BYTES));
    return std::move(w.bytes);
}

// The first bytes of every changes file; the digits are its form. The
// second frames each change, so later saves add theirs at the end.
constexpr std::string_view CHANGES_HEAD = "MVKCHG01";
constexpr std::string_view CHANGES_HEAD_FRAMED = "MVKCHG02";
// These values stand in files of both forms, so changing them would make saved changes unreadable.
constexpr std::uint8_t CHANGE_FORGOTTEN = 0, CHANGE_KEPT = 1;

// The frames of changes, each the save's number, then a key and the record
// it now has, or none.
template <class Changes, class Get>
Result<std::vector<std::uint8_t>> encode_change_frames(const Changes& changes, Get get) {
    if (changes.size() > KEPT_PLAYERS_LIMIT)
        return fail("encode kept changes", fmt::format("{} changes, at most {}", changes.size(), KEPT_PLAYERS_LIMIT));
    Writer w, body;
    for (const auto& change : changes) {
        const auto [key, player, save] = get(change);
        // A record's key must equal the change's key: read_change takes the key from the record
        // alone, so a different one would be lost on the way back.
        if (key.size() > KEPT_KEY_BYTES || (player && player->key != key))
            return fail("encode kept changes", fmt::format("a key of {} bytes, at most {}", key.size(), KEPT_KEY_BYTES));
        body.bytes.clear();
        body.u64(save);
        if (player) {
            body.u8(CHANGE_KEPT);
            body.put(*player);
        } else {
            body.u8(CHANGE_FORGOTTEN);
            body.str(key);
        }
        put_frame(w, CHANGE_MARK, body.bytes);
    }
    if (w.bytes.size() > KEPT_PLAYERS_MAX_BYTES)
        return fail("encode kept changes", fmt::format("{} bytes, at most {}", w.bytes.size(), KEPT_PLAYERS_MAX_BYTES));
    return std::move(w.bytes);
}

std::vector<std::uint8_t> changes_head() { return {CHANGES_HEAD_FRAMED.begin(), CHANGES_HEAD_FRAMED.end()}; }

// A change in the first form, or a framed change's body after its save's number.
void read_change(Reader& r, KeptChange& c) {
    // Errors stay in the reader. The caller has to check r.ok() before it uses the change, which
    // may be half filled by then.
    const std::uint8_t kind = r.u8();
    if (r.ok() && kind != CHANGE_KEPT && kind != CHANGE_FORGOTTEN) r.set_error(fmt::format("a change of kind {}", kind));
    // A kept record is read by the field list its writer walks, key first.
    if (r.ok() && kind == CHANGE_KEPT) {
        c.player = r.get<KeptPlayer>();
        c.key = c.player->key;
    } else if (r.ok()) {
        c.key = r.str();
    }
    if (r.ok() && c.key.size() > KEPT_KEY_BYTES)
        r.set_error(fmt::format("a key of {} bytes, at most {}", c.key.size(), KEPT_KEY_BYTES));
}

// A file that does not read whole is copied beside itself first, so the next
// write over it loses nothing.
Status keep_damaged(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const std::string& damage,
                    std::size_t read) {
    // The suffix is added to the file's own name, not as a new path part, so the copy lands in the
    // same folder.
    auto copy = path;
    copy += fmt::format(".damaged-{}", save::unix_now());
    // Without the copy the read fails as a whole; going on would let the next save overwrite the
    // only bytes there are.
    if (auto kept = write_file_atomic(copy, bytes); !kept)
        return fail(fmt::format("keep the damaged {}", path.filename().string()), kept.error());
    kept_log()->warn("{} is damaged ({}); kept as {}, {} records read", path.filename().string(), damage,
                     copy.filename().string(), read);
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_kept_changes(std::span<const KeptChange> changes) {
    auto frames = encode_change_frames(changes, [](const KeptChange& c) {
        return std::tuple<const std::string&, const KeptPlayer*, std::uint64_t>{c.key, c.player ? &*c.player : nullptr,
                                                                                c.save};
    });
    if (!frames) return frames;
    // The head is added here and not in encode_change_frames, because files_at also needs bare
    // frames to add to a file that already has one.
    std::vector<std::uint8_t> out = changes_head();
    out.insert(out.end(), frames->begin(), frames->end());
    return out;
}

// Fails only when the head is unknown or the first form's count is unreadable or too large. Other
// damage is described in `damage`, beside the changes that could be read. Without saved_through no
// change is held back.
Result<KeptChangesRead> decode_kept_changes(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> saved_through) {
    auto headed = [&](std::string_view head) {
        return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
    };
    KeptChangesRead out;
    if (headed(CHANGES_HEAD_FRAMED)) {
        Frames frames = read_frames(bytes, CHANGES_HEAD_FRAMED.size(), CHANGE_MARK, KEPT_PLAYERS_LIMIT);
        std::size_t damaged = frames.damaged;
        std::string first = frames.first;
        for (auto body : frames.bodies) {
            Reader r(body);
            KeptChange c;
            c.save = r.u64();
            read_change(r, c);
            if (r.ok() && r.remaining() != 0) r.set_error(fmt::format("{} bytes after the change", r.remaining()));
            if (!r.ok()) {
                // Whole by its checksum, yet not a change this build reads.
                if (damaged++ == 0) first = r.error();
                continue;
            }
            // With saved_through 7, a change of save 7 is taken and one of save 8 is only counted.
            // Such a change is intact but belongs to a save that was not completed, so it is not
            // damage.
            if (saved_through && c.save > *saved_through) {
                ++out.unsaved;
                continue;
            }
            out.changes.push_back(std::move(c));
        }
        if (damaged != 0) out.damage = damage_text(damaged, "change", first);
        return out;
    }
    // Changes of the first form carry no save number, so saved_through has no effect on them.
    if (!headed(CHANGES_HEAD)) return fail("kept changes", "not a file of kept changes");
    Reader r(bytes.subspan(CHANGES_HEAD.size()));
    const std::uint64_t count = r.u64();
    if (!r.ok()) return fail("kept changes", r.error());
    if (count > KEPT_PLAYERS_LIMIT)
        return fail("kept changes", fmt::format("{} changes, at most {}", count, KEPT_PLAYERS_LIMIT));
    for (std::uint64_t i = 0; i < count; ++i) {
        KeptChange c;
        read_change(r, c);
        // Without marks there is no telling where the next change begins, so reading ends here and
        // keeps the changes before it.
        if (!r.ok()) {
            out.damage = fmt::format("change {} of {}: {}", i + 1, count, r.error());
            return out;
        }
        out.changes.push_back(std::move(c));
    }
    if (r.remaining() != 0) out.damage = fmt::format("{} bytes after the last change", r.remaining());
    return out;
}

// Replays the changes in order. A changed player moves to the end, as in apply_until: from A, B,
// C, a new record for A gives B, C, A, and forgetting B then gives C, A.
std::vector<KeptPlayer> with_changes(std::vector<KeptPlayer> players, std::span<const KeptChange> changes) {
    if (changes.empty()) return players;
    std::list<KeptPlayer> order(std::make_move_iterator(players.begin()), std::make_move_iterator(players.end()));
    // A file may hold a key twice (the reader uses the later): a change replaces both.
    std::unordered_multimap<std::string, std::list<KeptPlayer>::iterator> by_key;
    for (auto it = order.begin(); it != order.end(); ++it) by_key.emplace(it->key, it);
    for (const KeptChange& c : changes) {
        auto [from, to] = by_key.equal_range(c.key);
        // The list nodes go first, while the map still holds their iterators; erasing the key from
        // the map ends the range.
        for (auto it = from; it != to; ++it) order.erase(it->second);
        by_key.erase(c.key);
        if (!c.player) continue;
        order.push_back(*c.player);
        by_key.emplace(c.key, std::prev(order.end()));
    }
    return {std::make_move_iterator(order.begin()), std::make_move_iterator(order.end())};
}

Result<std::vector<std::uint8_t>> encode_kept_players(std::span<const KeptPlayer> players) {
    return encode_records(players, [](const KeptPlayer& p) -> const KeptPlayer& { return p; });
}

// Encodes the player to learn its size, so it costs about as much as writing it. The file's head
// is not included.
std::size_t kept_player_bytes(const KeptPlayer& player) {
    Writer w;
    w.put(player);
    return w.bytes.size() + FRAME_BYTES;
}

// A larger stored value is lowered to the limit; the record is not refused for it.
void KeptDeeds::after_read(Reader&) { farthest = std::min(farthest, KEPT_FARTHEST_MOST); }

Result<KeptPlayersRead> decode_kept_players(std::span<const std::uint8_t> bytes) {
    auto headed = [&](std::string_view head) {
        return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
    };
    const bool framed = headed(KEPT_HEAD_FRAMED);
    const bool deeds = headed(KEPT_HEAD_DEEDS);
    if (!framed && !deeds && !headed(KEPT_HEAD)) return fail("kept players", "not a file of kept players");
    Reader r(bytes.subspan(KEPT_HEAD.size()));
    const std::uint64_t count = r.u64();
    if (!r.ok()) return fail("kept players", r.error());
    if (count > KEPT_PLAYERS_LIMIT)
        return fail("kept players", fmt::format("{} records, at most {}", count, KEPT_PLAYERS_LIMIT));
    KeptPlayersRead out;
    if (framed) {
        // The count from the head is the cap, so frames beyond it are reported as damage and not
        // read.
        Frames frames = read_frames(bytes, KEPT_PLAYERS_HEAD_BYTES, RECORD_MARK, count);
        std::size_t damaged = frames.damaged;
        std::string first = frames.first;
        for (auto body : frames.bodies) {
            Reader rb(body);
            KeptPlayer p = rb.get<KeptPlayer>();
            if (rb.ok() && p.key.size() > KEPT_KEY_BYTES)
                rb.set_error(fmt::format("a key of {} bytes, at most {}", p.key.size(), KEPT_KEY_BYTES));
            // A body must be used up exactly. Bytes left over mean its fields are not the ones
            // read here, even though the checksum matched.
            if (rb.ok() && rb.remaining() != 0) rb.set_error(fmt::format("{} bytes after the record", rb.remaining()));
            if (!rb.ok()) {
                if (damaged++ == 0) first = rb.error();
                continue;
            }
            out.players.push_back(std::move(p));
        }
        // With no damage seen, too few records mean a file that ends early on a frame boundary: a
        // count of 5 with three frames gives "3 records of 5".
        if (damaged != 0) out.damage = damage_text(damaged, "record", first);
        else if (out.players.size() != count)
            out.damage = fmt::format("{} records of {}", out.players.size(), count);
        return out;
    }
    // The two older forms lay the fields end to end without frames, so the first failure ends the
    // reading and the records before it are kept.
    for (std::uint64_t i = 0; i < count; ++i) {
        KeptPlayer p;
        p.key = r.str();
        if (r.ok() && p.key.size() > KEPT_KEY_BYTES)
            r.set_error(fmt::format("a key of {} bytes, at most {}", p.key.size(), KEPT_KEY_BYTES));
        if (r.ok()) p.record = r.get<PlayerSaveData>();
        if (r.ok()) p.sats_tally = r.u64();
        // Files of the first form have no deeds, and the field keeps its default.
        if (r.ok() && deeds) p.deeds = r.get<KeptDeeds>();
        if (!r.ok()) {
            out.damage = fmt::format("record {} of {}: {}", i + 1, count, r.error());
            return out;
        }
        out.players.push_back(std::move(p));
    }
    if (r.remaining() != 0) out.damage = fmt::format("{} bytes after the last record", r.remaining());
    return out;
}

Result<std::vector<KeptPlayer>> read_kept_players_file(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a missing target goes on to read_own_file
    // and is not taken for an absent file, which is an empty list.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::vector<KeptPlayer>{};
    auto bytes = read_own_file(path, KEPT_PLAYERS_MAX_BYTES);
    if (!bytes) return fail(fmt::format("read {}", path.filename().string()), bytes.error());
    auto read = decode_kept_players(*bytes);
    const std::string damage = read ? read->damage : read.error();
    if (damage.empty()) return std::move(read->players);
    // Even a file with an unknown head gives an empty list once its copy is made; only a failed
    // copy stops the caller.
    if (auto kept = keep_damaged(path, *bytes, damage, read ? read->players.size() : 0); !kept)
        return std::unexpected(kept.error());
    if (!read) return std::vector<KeptPlayer>{};
    return std::move(read->players);
}

Result<std::vector<KeptChange>> read_kept_changes_file(const std::filesystem::path& path,
                                                       std::optional<std::uint64_t> saved_through) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::vector<KeptChange>{};
    auto bytes = read_own_file(path, KEPT_PLAYERS_MAX_BYTES);
    if (!bytes) return fail(fmt::format("read {}", path.filename().string()), bytes.error());
    auto read = decode_kept_changes(*bytes, saved_through);
    // Changes left out this way are logged but do not count as damage, so no copy is made for them
    // alone.
    if (read && read->unsaved != 0)
        kept_log()->info("{}: {} change{} of a save that did not finish left out", path.filename().string(),
                         read->unsaved, read->unsaved == 1 ? "" : "s");
    const std::string damage = read ? read->damage : read.error();
    if (!damage.empty())
        if (auto kept = keep_damaged(path, *bytes, damage, read ? read->changes.size() : 0); !kept)
            return std::unexpected(kept.error());
    if (!read) return std::vector<KeptChange>{};
    return std::move(read->changes);
}

// A missing file counts as empty on either side, but an error from either one fails the whole
// read, so no list is returned that lacks saved changes.
Result<std::vector<KeptPlayer>> read_kept_players_files(const std::filesystem::path& path,
                                                        const std::filesystem::path& changes,
                                                        std::optional<std::uint64_t> saved_through) {
    auto players = read_kept_players_file(path);
    if (!players) return players;
    auto changed = read_kept_changes_file(changes, saved_through);
    if (!changed) return std::unexpected(changed.error());
    return with_changes(std::move(*players), *changed);
}

// Writes the bytes at offset `at`, the length the last good save left, after cutting off what lies
// beyond. If a save broke off and left 1300 bytes where 1000 were good, the file is cut to 1000
// and the new frames start there. A failure after the cut may leave part of the new bytes behind.
Status append_kept_changes(const std::filesystem::path& path, std::uint64_t at, std::span<const std::uint8_t> bytes) {
    const std::string name = path.filename().string();
    // Without O_CREAT the file has to exist already, and O_NOFOLLOW refuses a link in the last
    // part of the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(fmt::format("open {}", name), std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(fmt::format("stat {}", name), std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("add to {}", name), "not a file");
    // ftruncate would lengthen a shorter file with zeros, and the new frames would land behind
    // that gap.
    if (static_cast<std::uint64_t>(st.st_size) < at)
        return fail(fmt::format("add to {}", name), fmt::format("{} bytes, shorter than the {} last saved", st.st_size, at));
    if (::ftruncate(fd, static_cast<off_t>(at)) != 0) return fail(fmt::format("cut {}", name), std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing counts as a failure, as trying again might loop forever. Short writes
        // go round again from where they ended.
        if (n <= 0) return fail(fmt::format("write {}", name), n < 0 ? std::strerror(errno) : "nothing written");
        done += static_cast<std::size_t>(n);
    }
    // Success is reported only after the flush, so the caller does not count bytes as saved that
    // are still in memory.
    if (::fsync(fd) != 0) return fail(fmt::format("flush {}", name), std::strerror(errno));
    return {};
}

// The player must not be null, since its key is read here; a null record in the queue stands for a
// forgotten one. Only changes_mutex_ is taken, so this does not wait for a file being encoded.
void KeptPlayersBook::kept(Record player) {
    std::lock_guard lock(changes_mutex_);
    std::string key = player->key;
    changes_.push_back({++told_, std::move(key), std::move(player)});
}

void KeptPlayersBook::forgotten(std::string key) {
    std::lock_guard lock(changes_mutex_);
    changes_.push_back({++told_, std::move(key), nullptr});
}

// The number of the latest change told. Passed to encode_at or files_at, it gives the book as of
// this moment; changes told afterwards have higher numbers and stay queued.
std::uint64_t KeptPlayersBook::mark() const {
    std::lock_guard lock(changes_mutex_);
    return told_;
}

// The caller must hold file_mutex_, which guards the lists changed below. The queue's own lock is
// held only while the due changes are taken out. A mark already passed takes nothing, as the book
// cannot go back.
void KeptPlayersBook::apply_until(std::uint64_t mark) {
    std::deque<Change> due;
    {
        std::lock_guard lock(changes_mutex_);
        // Numbers are given out under the lock and rise along the queue, so the due changes are
        // its front part.
        auto end = changes_.begin();
        while (end != changes_.end() && end->number <= mark) ++end;
        due.assign(std::make_move_iterator(changes_.begin()), std::make_move_iterator(end));
        changes_.erase(changes_.begin(), end);
    }
    for (Change& c : due) {
        if (auto it = by_key_.find(c.key); it != by_key_.end()) {
            order_.erase(it->second);
            by_key_.erase(it);
        }
        // since_save_ keeps only the last change of a key: kept, forgotten and kept again since
        // the last save make one frame, not three.
        if (auto it = changed_.find(c.key); it != changed_.end()) {
            since_save_.erase(it->second);
            changed_.erase(it);
        }
        // Key and record are copied here because the lines below move them away. A forgotten
        // player is noted as well, so that the changes file can undo an older record.
        since_save_.emplace_back(c.key, c.player);
        changed_.emplace(c.key, std::prev(since_save_.end()));
        if (!c.player) continue;
        order_.push_back(std::move(c.player));
        by_key_.emplace(std::move(c.key), std::prev(order_.end()));
    }
}

// Gives the whole list and leaves since_save_ alone, so the next files_at still includes these
// changes.
Result<std::vector<std::uint8_t>> KeptPlayersBook::encode_at(std::uint64_t mark) {
    std::lock_guard file_lock(file_mutex_);
    apply_until(mark);
    return encode_records(order_, [](const Record& p) -> const KeptPlayer& { return *p; });
}

// Returns nothing to write, a new changes file, frames to append, or the whole list. The book's
// state moves on as if the bytes were already on disk, so written has to be called with the
// outcome before the next call here.
Result<KeptPlayersFiles> KeptPlayersBook::files_at(std::uint64_t mark, std::uint64_t save) {
    std::lock_guard file_lock(file_mutex_);
    apply_until(mark);
    KeptPlayersFiles out;
    // Covers the return with nothing to write, where written(true) must leave the length as it
    // was.
    changes_after_save_ = changes_on_disk_;
    if (whole_on_disk_) {
        if (since_save_.empty()) return out;
        auto frames = encode_change_frames(since_save_, [&](const Changed& c) {
            return std::tuple<const std::string&, const KeptPlayer*, std::uint64_t>{c.first, c.second.get(), save};
        });
        if (!frames) return std::unexpected(frames.error());
        // Only a new changes file needs the 8 byte head. The first 500 bytes of frames make it 0 +
        // 8 + 500 = 508 long, and 200 more make it 708.
        const std::uint64_t head = changes_on_disk_ == 0 ? CHANGES_HEAD_FRAMED.size() : 0;
        const std::uint64_t grown = changes_on_disk_ + head + frames->size();
        // Changes are added until their file would pass the larger of a fixed allowance and a
        // share of the whole file. Then the list is written whole and the changes start over.
        if (grown <= std::max<std::uint64_t>(KEPT_CHANGES_FREE_BYTES, whole_bytes_ / KEPT_CHANGES_SHARE)) {
            if (changes_on_disk_ == 0) {
                out.changes = changes_head();
                out.changes.insert(out.changes.end(), frames->begin(), frames->end());
            } else {
                out.appended = std::move(*frames);
                // The length the file has after the last good save, which append_kept_changes cuts
                // it back to before writing.
                out.append_at = changes_on_disk_;
            }
            changes_after_save_ = grown;
            // Cleared before anything is written. If the save fails, these changes are still in
            // order_, and written(false) makes the next save write that list whole.
            since_save_.clear();
            changed_.clear();
            return out;
        }
    }
    // Reached when no whole file can be relied on or the changes have grown too large. A failed
    // encode returns before the pending changes are cleared.
    auto whole = encode_records(order_, [](const Record& p) -> const KeptPlayer& { return *p; });
    if (!whole) return std::unexpected(whole.error());
    whole_bytes_ = whole->size();
    // Believed written until the save says otherwise.
    whole_on_disk_ = true;
    // The whole list already holds every applied change, so the next changes file begins anew with
    // its head.
    changes_after_save_ = 0;
    since_save_.clear();
    changed_.clear();
    out.whole = std::move(*whole);
    return out;
}

// Success makes the length planned by files_at the real one. After a failure it is unknown what
// reached the disk, so the next files_at gives the whole list and does not append.
void KeptPlayersBook::written(bool ok) {
    std::lock_guard file_lock(file_mutex_);
    if (ok) changes_on_disk_ = changes_after_save_;
    else whole_on_disk_ = false;
}

}  // namespace morvatel
