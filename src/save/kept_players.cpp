#include "save/kept_players.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel {

namespace {

auto kept_log() { return log::get("morvatel_engine::save"); }

// The first bytes of every file of kept players; the digits are its form.
// The second form adds each record's deeds.
constexpr std::string_view KEPT_HEAD = "MVKEPT01";
constexpr std::string_view KEPT_HEAD_DEEDS = "MVKEPT02";
static_assert(KEPT_HEAD.size() == KEPT_HEAD_DEEDS.size());

// One writer for the plain list and the book's own copy: the file is only
// ever one a reader takes back.
template <class Records, class Get>
Result<std::vector<std::uint8_t>> encode_records(const Records& players, Get get) {
    if (players.size() > KEPT_PLAYERS_LIMIT)
        return fail("encode kept players", fmt::format("{} records, at most {}", players.size(), KEPT_PLAYERS_LIMIT));
    const bool deeds = std::ranges::any_of(players, [&](const auto& record) { return get(record).deeds.any(); });
    Writer w;
    for (char c : deeds ? KEPT_HEAD_DEEDS : KEPT_HEAD) w.u8(static_cast<std::uint8_t>(c));
    w.len(players.size());
    for (const auto& record : players) {
        const KeptPlayer& p = get(record);
        if (p.key.size() > KEPT_KEY_BYTES)
            return fail("encode kept players", fmt::format("a key of {} bytes, at most {}", p.key.size(), KEPT_KEY_BYTES));
        if (deeds) {
            w.put(p);
        } else {
            w.str(p.key);
            w.put(p.record);
            w.u64(p.sats_tally);
        }
    }
    if (w.bytes.size() > KEPT_PLAYERS_MAX_BYTES)
        return fail("encode kept players", fmt::format("{} bytes, at most {}", w.bytes.size(), KEPT_PLAYERS_MAX_BYTES));
    return std::move(w.bytes);
}

// The first bytes of every changes file; the digits are its form.
constexpr std::string_view CHANGES_HEAD = "MVKCHG01";
constexpr std::uint8_t CHANGE_FORGOTTEN = 0, CHANGE_KEPT = 1;

// One writer for the plain list and the book's own: each entry a key and the
// record it now has, or none.
template <class Changes, class Get>
Result<std::vector<std::uint8_t>> encode_changes(const Changes& changes, Get get) {
    if (changes.size() > KEPT_PLAYERS_LIMIT)
        return fail("encode kept changes", fmt::format("{} changes, at most {}", changes.size(), KEPT_PLAYERS_LIMIT));
    Writer w;
    for (char c : CHANGES_HEAD) w.u8(static_cast<std::uint8_t>(c));
    w.len(changes.size());
    for (const auto& change : changes) {
        const auto [key, player] = get(change);
        if (key.size() > KEPT_KEY_BYTES || (player && player->key != key))
            return fail("encode kept changes", fmt::format("a key of {} bytes, at most {}", key.size(), KEPT_KEY_BYTES));
        if (player) {
            w.u8(CHANGE_KEPT);
            w.put(*player);
        } else {
            w.u8(CHANGE_FORGOTTEN);
            w.str(key);
        }
    }
    if (w.bytes.size() > KEPT_PLAYERS_MAX_BYTES)
        return fail("encode kept changes", fmt::format("{} bytes, at most {}", w.bytes.size(), KEPT_PLAYERS_MAX_BYTES));
    return std::move(w.bytes);
}

// A file that does not read whole is copied beside itself first, so the next
// write over it loses nothing.
Status keep_damaged(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const std::string& damage,
                    std::size_t read) {
    auto copy = path;
    copy += fmt::format(".damaged-{}", save::unix_now());
    if (auto kept = write_file_atomic(copy, bytes); !kept)
        return fail(fmt::format("keep the damaged {}", path.filename().string()), kept.error());
    kept_log()->warn("{} is damaged ({}); kept as {}, {} records read", path.filename().string(), damage,
                     copy.filename().string(), read);
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_kept_changes(std::span<const KeptChange> changes) {
    return encode_changes(changes, [](const KeptChange& c) {
        return std::pair<const std::string&, const KeptPlayer*>{c.key, c.player ? &*c.player : nullptr};
    });
}

Result<KeptChangesRead> decode_kept_changes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < CHANGES_HEAD.size() || !std::equal(CHANGES_HEAD.begin(), CHANGES_HEAD.end(), bytes.begin()))
        return fail("kept changes", "not a file of kept changes");
    Reader r(bytes.subspan(CHANGES_HEAD.size()));
    const std::uint64_t count = r.u64();
    if (!r.ok()) return fail("kept changes", r.error());
    if (count > KEPT_PLAYERS_LIMIT)
        return fail("kept changes", fmt::format("{} changes, at most {}", count, KEPT_PLAYERS_LIMIT));
    KeptChangesRead out;
    for (std::uint64_t i = 0; i < count; ++i) {
        KeptChange c;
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
        if (!r.ok()) {
            out.damage = fmt::format("change {} of {}: {}", i + 1, count, r.error());
            return out;
        }
        out.changes.push_back(std::move(c));
    }
    if (r.remaining() != 0) out.damage = fmt::format("{} bytes after the last change", r.remaining());
    return out;
}

std::vector<KeptPlayer> with_changes(std::vector<KeptPlayer> players, std::span<const KeptChange> changes) {
    if (changes.empty()) return players;
    std::list<KeptPlayer> order(std::make_move_iterator(players.begin()), std::make_move_iterator(players.end()));
    // A file may hold a key twice (the reader uses the later): a change replaces both.
    std::unordered_multimap<std::string, std::list<KeptPlayer>::iterator> by_key;
    for (auto it = order.begin(); it != order.end(); ++it) by_key.emplace(it->key, it);
    for (const KeptChange& c : changes) {
        auto [from, to] = by_key.equal_range(c.key);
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

std::size_t kept_player_bytes(const KeptPlayer& player) {
    Writer w;
    w.put(player);
    return w.bytes.size();
}

Result<KeptPlayersRead> decode_kept_players(std::span<const std::uint8_t> bytes) {
    auto headed = [&](std::string_view head) {
        return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
    };
    const bool deeds = headed(KEPT_HEAD_DEEDS);
    if (!deeds && !headed(KEPT_HEAD)) return fail("kept players", "not a file of kept players");
    Reader r(bytes.subspan(KEPT_HEAD.size()));
    const std::uint64_t count = r.u64();
    if (!r.ok()) return fail("kept players", r.error());
    if (count > KEPT_PLAYERS_LIMIT)
        return fail("kept players", fmt::format("{} records, at most {}", count, KEPT_PLAYERS_LIMIT));
    KeptPlayersRead out;
    for (std::uint64_t i = 0; i < count; ++i) {
        KeptPlayer p;
        p.key = r.str();
        if (r.ok() && p.key.size() > KEPT_KEY_BYTES)
            r.set_error(fmt::format("a key of {} bytes, at most {}", p.key.size(), KEPT_KEY_BYTES));
        if (r.ok()) p.record = r.get<PlayerSaveData>();
        if (r.ok()) p.sats_tally = r.u64();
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
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::vector<KeptPlayer>{};
    auto bytes = read_own_file(path, KEPT_PLAYERS_MAX_BYTES);
    if (!bytes) return fail(fmt::format("read {}", path.filename().string()), bytes.error());
    auto read = decode_kept_players(*bytes);
    const std::string damage = read ? read->damage : read.error();
    if (damage.empty()) return std::move(read->players);
    if (auto kept = keep_damaged(path, *bytes, damage, read ? read->players.size() : 0); !kept)
        return std::unexpected(kept.error());
    if (!read) return std::vector<KeptPlayer>{};
    return std::move(read->players);
}

Result<std::vector<KeptChange>> read_kept_changes_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::vector<KeptChange>{};
    auto bytes = read_own_file(path, KEPT_PLAYERS_MAX_BYTES);
    if (!bytes) return fail(fmt::format("read {}", path.filename().string()), bytes.error());
    auto read = decode_kept_changes(*bytes);
    const std::string damage = read ? read->damage : read.error();
    if (!damage.empty())
        if (auto kept = keep_damaged(path, *bytes, damage, read ? read->changes.size() : 0); !kept)
            return std::unexpected(kept.error());
    if (!read) return std::vector<KeptChange>{};
    return std::move(read->changes);
}

Result<std::vector<KeptPlayer>> read_kept_players_files(const std::filesystem::path& path,
                                                        const std::filesystem::path& changes) {
    auto players = read_kept_players_file(path);
    if (!players) return players;
    auto changed = read_kept_changes_file(changes);
    if (!changed) return std::unexpected(changed.error());
    return with_changes(std::move(*players), *changed);
}

void KeptPlayersBook::kept(Record player) {
    std::lock_guard lock(changes_mutex_);
    std::string key = player->key;
    changes_.push_back({++told_, std::move(key), std::move(player)});
}

void KeptPlayersBook::forgotten(std::string key) {
    std::lock_guard lock(changes_mutex_);
    changes_.push_back({++told_, std::move(key), nullptr});
}

std::uint64_t KeptPlayersBook::mark() const {
    std::lock_guard lock(changes_mutex_);
    return told_;
}

void KeptPlayersBook::apply_until(std::uint64_t mark) {
    std::deque<Change> due;
    {
        std::lock_guard lock(changes_mutex_);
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
        if (auto it = changed_.find(c.key); it != changed_.end()) {
            since_whole_.erase(it->second);
            changed_.erase(it);
        }
        since_whole_.emplace_back(c.key, c.player);
        changed_.emplace(c.key, std::prev(since_whole_.end()));
        if (!c.player) continue;
        order_.push_back(std::move(c.player));
        by_key_.emplace(std::move(c.key), std::prev(order_.end()));
    }
}

Result<std::vector<std::uint8_t>> KeptPlayersBook::encode_at(std::uint64_t mark) {
    std::lock_guard file_lock(file_mutex_);
    apply_until(mark);
    return encode_records(order_, [](const Record& p) -> const KeptPlayer& { return *p; });
}

Result<KeptPlayersFiles> KeptPlayersBook::files_at(std::uint64_t mark) {
    std::lock_guard file_lock(file_mutex_);
    apply_until(mark);
    KeptPlayersFiles out;
    if (whole_on_disk_) {
        auto changes = encode_changes(since_whole_, [](const Changed& c) {
            return std::pair<const std::string&, const KeptPlayer*>{c.first, c.second.get()};
        });
        if (!changes) return std::unexpected(changes.error());
        if (since_whole_.empty()) return out;
        if (changes->size() <= std::max(KEPT_CHANGES_FREE_BYTES, whole_bytes_ / KEPT_CHANGES_SHARE)) {
            out.changes = std::move(*changes);
            return out;
        }
    }
    auto whole = encode_records(order_, [](const Record& p) -> const KeptPlayer& { return *p; });
    if (!whole) return std::unexpected(whole.error());
    whole_bytes_ = whole->size();
    // Believed written until the save says otherwise.
    whole_on_disk_ = true;
    since_whole_.clear();
    changed_.clear();
    out.whole = std::move(*whole);
    return out;
}

void KeptPlayersBook::written(bool ok) {
    std::lock_guard file_lock(file_mutex_);
    if (!ok) whole_on_disk_ = false;
}

}  // namespace morvatel
