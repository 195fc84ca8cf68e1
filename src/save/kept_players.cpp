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

}  // namespace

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
    auto copy = path;
    copy += fmt::format(".damaged-{}", save::unix_now());
    if (auto kept = write_file_atomic(copy, std::span<const std::uint8_t>(*bytes)); !kept)
        return fail(fmt::format("keep the damaged {}", path.filename().string()), kept.error());
    kept_log()->warn("{} is damaged ({}); kept as {}, {} records read", path.filename().string(), damage,
                     copy.filename().string(), read ? read->players.size() : 0);
    if (!read) return std::vector<KeptPlayer>{};
    return std::move(read->players);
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

Result<std::vector<std::uint8_t>> KeptPlayersBook::encode_at(std::uint64_t mark) {
    std::lock_guard file_lock(file_mutex_);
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
        if (!c.player) continue;
        order_.push_back(std::move(c.player));
        by_key_.emplace(std::move(c.key), std::prev(order_.end()));
    }
    due.clear();
    return encode_records(order_, [](const Record& p) -> const KeptPlayer& { return *p; });
}

}  // namespace morvatel
