#include "app/server_bags.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <queue>
#include <random>
#include <ranges>
#include <set>
#include <unordered_map>
#include <thread>
#include <cstring>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "net/remote_client.hpp"
#include "save/player_items.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "sim/blocks/living.hpp"
#include "world/physics.hpp"

namespace morvatel::server_bags {

namespace {

auto bags_log() { return log::get("morvatel_engine::remote_play"); }

bool loopback_host(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "ip6-localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace

std::string server_of(std::string_view address) {
    std::string_view a = trim(address.substr(0, address.find('#')));
    std::string scheme;
    if (const auto s = a.find("://"); s != std::string_view::npos) {
        for (char c : a.substr(0, s)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        a.remove_prefix(s + 3);
    }
    a = a.substr(0, a.find_first_of("/?"));
    std::string_view host = a, port;
    if (a.starts_with('[')) {
        const auto close = a.find(']');
        host = a.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && a.substr(close + 1).starts_with(':')) port = a.substr(close + 2);
    } else if (const auto colon = a.rfind(':'); colon != std::string_view::npos && a.find(':') == colon) {
        host = a.substr(0, colon);
        port = a.substr(colon + 1);
    }
    std::string name;
    for (char c : host) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (name.ends_with('.')) name.pop_back();
    if (loopback_host(name)) name = "loopback";
    else if (name.find(':') != std::string::npos) name = "[" + name + "]";
    unsigned number = 0;
    if (port.empty()) number = scheme == "wss" || scheme == "morvatel" ? 443 : scheme == "ws" ? 80 : 0;
    else if (auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
             ec != std::errc{} || end != port.data() + port.size())
        return fmt::format("{}:{}", name, port);
    return number ? fmt::format("{}:{}", name, number) : name;
}

namespace {

// A digest of `text` that stands for it in a key: 71 characters.
std::string digest_of(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
    std::string out = "sha256:";
    for (unsigned char b : d) out += fmt::format("{:02x}", b);
    return out;
}

// A key as it always was where it fits a record; a server named at greater
// length is named by its digest instead (an address can be as long as a URL
// may), so its things are kept as surely.
std::string key_for(std::string_view server, std::uint64_t seed, std::string_view player) {
    auto key = fmt::format("{} world {} {}", server, seed, player);
    if (key.size() <= KEPT_KEY_BYTES) return key;
    key = fmt::format("{} world {} {}", digest_of(server), seed, player);
    return key.size() <= KEPT_KEY_BYTES ? key : digest_of(key);
}

}  // namespace

std::optional<std::string> key_of(const RemoteClient& client, std::string_view address) {
    const auto* connected = std::get_if<ConnConnected>(&client.state);
    if (!client.signed_as || !connected) return std::nullopt;
    const auto& proved = client.proved_operator ? client.proved_operator : client.verified_operator;
    const std::string server = proved ? "op:" + *proved : server_of(address);
    return key_for(server, connected->seed, *client.signed_as);
}

std::optional<std::string> address_key_of(const RemoteClient& client, std::string_view address) {
    const auto* connected = std::get_if<ConnConnected>(&client.state);
    if (!client.signed_as || !connected) return std::nullopt;
    auto by_address = key_for(server_of(address), connected->seed, *client.signed_as);
    if (by_address == key_of(client, address)) return std::nullopt;
    return by_address;
}

namespace {

// The first bytes of the file; the digits are its form. Files without a head
// are of the oldest form, one bag a key; "MVBAGS02" holds bags with places,
// written whole.
constexpr std::string_view BAGS_HEAD = "MVBAGS03";
constexpr std::string_view BAGS_HEAD_02 = "MVBAGS02";
constexpr std::uint64_t BAGS_MAX_BYTES = 256ull << 20;
// Each record of the journal: this mark, the payload's length and check, the payload.
constexpr std::array<std::uint8_t, 4> RECORD_MARK{'M', 'V', 'B', 'R'};
constexpr std::size_t RECORD_HEAD = 12;
constexpr std::uint32_t RECORD_MAX = 1u << 24;
enum RecordKind : std::uint8_t { BAG_RECORD = 1, OWED_RECORD = 2 };
constexpr std::uint8_t SETTLES_OWED = 1;
// The record goes on: the time last heard, then the cells answered.
constexpr std::uint8_t HEARD = 2;
// And then the server it was heard from.
constexpr std::uint8_t HEARD_FROM = 4;
// And then the run of it (after the server, if any).
constexpr std::uint8_t RUN = 8;

// Held while the file is read, and while it is read and written again: two
// games on one profile take turns.
class FileLock {
public:
    FileLock(const std::filesystem::path& profile, bool create) {
        std::error_code ec;
        if (create) std::filesystem::create_directories(profile, ec);
        fd_ = ::open((profile / LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
    }
    // Without the lock file (no profile folder yet) the bags are kept unlocked.
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

std::uint32_t check_of(std::span<const std::uint8_t> bytes) {
    std::uint32_t h = 2166136261u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

std::vector<Owed>& owed_list(Journal& j, std::string_view key) {
    auto it = std::ranges::find(j.owed, key, &std::pair<std::string, std::vector<Owed>>::first);
    if (it != j.owed.end()) return it->second;
    return j.owed.emplace_back(std::string(key), std::vector<Owed>{}).second;
}

void put_bag_record(Writer& w, const KeptBag& b, bool settles_owed) {
    w.u8(BAG_RECORD);
    w.str(b.key);
    w.put(b.bag);
    SavedList<Place>::put(w, b.places);
    SavedList<Cell>::put(w, b.cells);
    const bool from = !b.heard_from.empty();
    const bool run = b.run != 0;
    const bool heard = b.heard_at != 0 || !b.answered.empty() || from || run;
    w.u8(static_cast<std::uint8_t>((settles_owed ? SETTLES_OWED : 0) | (heard ? HEARD : 0) | (from ? HEARD_FROM : 0) |
                                   (run ? RUN : 0)));
    if (!heard) return;
    w.u64(b.heard_at);
    SavedList<Cell>::put(w, b.answered);
    if (from) w.str(b.heard_from);
    if (run) w.u64(b.run);
}

void put_owed_record(Writer& w, std::string_view key, std::span<const Owed> owed) {
    w.u8(OWED_RECORD);
    w.str(key);
    w.len(owed.size());
    for (const Owed& o : owed) w.put(o);
}

// Frames a payload as one record of the journal.
void put_record(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> payload) {
    Writer w;
    w.raw(RECORD_MARK);
    w.u32(static_cast<std::uint32_t>(payload.size()));
    w.u32(check_of(payload));
    w.raw(payload);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

std::string read_key(Reader& r) {
    std::string key = r.str();
    if (r.ok() && key.size() > KEPT_KEY_BYTES) r.set_error(fmt::format("a key of {} bytes", key.size()));
    return key;
}

// The journal as its records come, one at a time, each taken in at once
// (each key's latest bag and owed list are found by their key). Thinned as it
// goes, as a write would thin it, so a file of any length reads within the
// memory its bags are allowed.
class Reading {
public:
    // Takes in the records at the start of `bytes` and returns the bytes used:
    // a record not yet whole waits for more bytes, unless they `end` there.
    std::size_t take(std::span<const std::uint8_t> bytes, bool end);
    Journal finish() { return std::move(journal_); }
    std::string damage() const {
        std::string out;
        if (skipped_) out = fmt::format("{} bytes skipped ({})", skipped_, first_cause_);
        if (owed_dropped_)
            out += fmt::format("{}what {} servers owed, past {}", out.empty() ? "" : "; ", owed_dropped_, OWED_KEYS_LIMIT);
        return out;
    }

private:
    // Keys with something owed at most: past it the oldest go.
    static constexpr std::size_t OWED_KEYS_LIMIT = BAGS_LIMIT;
    // A key's bags past which it is thinned while reading.
    static constexpr std::size_t THIN_AT = 8 * BAGS_PER_KEY;

    bool take_record(std::span<const std::uint8_t> payload, std::string& cause);
    void add_bag(KeptBag bag);
    std::vector<Owed>& owed_of(const std::string& key);
    void index();

    Journal journal_;
    std::unordered_map<std::string, std::size_t> latest_, count_, owed_at_;
    std::size_t skipped_ = 0, owed_dropped_ = 0;
    std::string first_cause_;
};

void Reading::index() {
    latest_.clear();
    count_.clear();
    owed_at_.clear();
    for (std::size_t i = 0; i < journal_.bags.size(); ++i) {
        latest_[journal_.bags[i].key] = i;
        ++count_[journal_.bags[i].key];
    }
    for (std::size_t i = 0; i < journal_.owed.size(); ++i) owed_at_[journal_.owed[i].first] = i;
}

// A bag equal to the latest of its key, with no cells of its own, only adds its places.
void Reading::add_bag(KeptBag bag) {
    if (const auto at = latest_.find(bag.key); at != latest_.end()) {
        KeptBag& latest = journal_.bags[at->second];
        // Another server's showing of the same bag is its own world's: kept apart.
        if (latest.bag == bag.bag && bag.cells.empty() &&
            (bag.heard_from.empty() || latest.heard_from.empty() || bag.heard_from == latest.heard_from)) {
            for (const Place& p : bag.places) add_place(latest.places, p);
            for (const Cell& c : bag.answered) add_cell(latest.answered, c);
            if (bag.heard_at >= latest.heard_at && !bag.heard_from.empty()) latest.heard_from = bag.heard_from;
            if (bag.heard_at >= latest.heard_at && bag.run != 0) latest.run = bag.run;
            latest.heard_at = std::max(latest.heard_at, bag.heard_at);
            return;
        }
    }
    latest_[bag.key] = journal_.bags.size();
    const std::size_t mine = ++count_[bag.key];
    journal_.bags.push_back(std::move(bag));
    if (mine > THIN_AT || journal_.bags.size() > 2 * BAGS_LIMIT) {
        thin(journal_);
        index();
    }
}

std::vector<Owed>& Reading::owed_of(const std::string& key) {
    if (const auto at = owed_at_.find(key); at != owed_at_.end()) return journal_.owed[at->second].second;
    if (journal_.owed.size() >= OWED_KEYS_LIMIT) {
        std::erase_if(journal_.owed, [](const auto& o) { return o.second.empty(); });
        if (journal_.owed.size() >= OWED_KEYS_LIMIT) {
            journal_.owed.erase(journal_.owed.begin());
            ++owed_dropped_;
        }
        index();
    }
    owed_at_[key] = journal_.owed.size();
    return journal_.owed.emplace_back(key, std::vector<Owed>{}).second;
}

// One record's payload into the journal; false (with the cause) when it does not read.
bool Reading::take_record(std::span<const std::uint8_t> payload, std::string& cause) {
    Reader r(payload);
    const std::uint8_t kind = r.u8();
    if (kind == BAG_RECORD) {
        KeptBag b;
        b.key = read_key(r);
        if (r.ok()) b.bag = r.get<PlayerSaveData>();
        if (r.ok()) b.places = SavedList<Place>::get(r);
        if (r.ok() && b.places.size() > PLACES_PER_BAG) r.set_error(fmt::format("{} places", b.places.size()));
        if (r.ok()) b.cells = SavedList<Cell>::get(r);
        if (r.ok() && b.cells.size() > CELLS_PER_BAG) r.set_error(fmt::format("{} cells", b.cells.size()));
        const std::uint8_t flags = r.ok() ? r.u8() : 0;
        if (r.ok() && (flags & HEARD)) b.heard_at = r.u64();
        if (r.ok() && (flags & HEARD)) b.answered = SavedList<Cell>::get(r);
        if (r.ok() && b.answered.size() > CELLS_PER_BAG) r.set_error(fmt::format("{} cells answered", b.answered.size()));
        if (r.ok() && (flags & HEARD) && (flags & HEARD_FROM)) b.heard_from = read_key(r);
        if (r.ok() && (flags & HEARD) && (flags & RUN)) b.run = r.u64();
        if (r.ok() && r.remaining() != 0) r.set_error(fmt::format("{} bytes after a bag", r.remaining()));
        if (!r.ok()) return cause = r.error(), false;
        if (flags & SETTLES_OWED)
            if (const auto at = owed_at_.find(b.key); at != owed_at_.end()) journal_.owed[at->second].second.clear();
        add_bag(std::move(b));
        return true;
    }
    if (kind == OWED_RECORD) {
        std::string key = read_key(r);
        const std::size_t n = r.ok() ? r.len(binary_detail::min_size<Owed>()) : 0;
        if (r.ok() && n > OWED_LIMIT) r.set_error(fmt::format("{} owed items", n));
        std::vector<Owed> owed;
        for (std::size_t i = 0; i < n && r.ok(); ++i) owed.push_back(r.get<Owed>());
        if (r.ok() && r.remaining() != 0) r.set_error(fmt::format("{} bytes after what is owed", r.remaining()));
        if (!r.ok()) return cause = r.error(), false;
        auto& list = owed_of(key);
        for (const Owed& o : owed) (void)add_owed(list, o);
        return true;
    }
    cause = r.ok() ? fmt::format("a record of kind {}", kind) : r.error();
    return false;
}

std::size_t Reading::take(std::span<const std::uint8_t> bytes, bool end) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto rest = bytes.subspan(at);
        if (rest.size() < RECORD_HEAD && !end) break;
        // A head cut short at the end: a game killed while writing it.
        if (rest.size() < RECORD_HEAD &&
            std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, rest.size())),
                       RECORD_MARK.begin()))
            return bytes.size();
        if (rest.size() >= RECORD_HEAD && std::equal(RECORD_MARK.begin(), RECORD_MARK.end(), rest.begin())) {
            Reader head(rest.subspan(4, 8));
            const std::uint32_t size = head.u32(), check = head.u32();
            if (size <= RECORD_MAX && rest.size() < RECORD_HEAD + size) {
                if (!end) break;
                // The last record of a game killed while writing it: left out, no damage.
                if (std::search(rest.begin() + 4, rest.end(), RECORD_MARK.begin(), RECORD_MARK.end()) == rest.end())
                    return bytes.size();
            }
            if (size <= RECORD_MAX && rest.size() >= RECORD_HEAD + size) {
                const auto payload = rest.subspan(RECORD_HEAD, size);
                // The payload is taken only when it checks: a changed byte
                // may still read as a bag that was never kept.
                if (check_of(payload) == check) {
                    std::string cause;
                    if (take_record(payload, cause)) {
                        at += RECORD_HEAD + size;
                        continue;
                    }
                    if (first_cause_.empty()) first_cause_ = cause;
                } else if (first_cause_.empty()) {
                    first_cause_ = "a record that does not check";
                }
            }
        }
        // Damage: on to the next record's mark.
        if (first_cause_.empty()) first_cause_ = "bytes that are no record";
        const auto next = std::search(rest.begin() + 1, rest.end(), RECORD_MARK.begin(), RECORD_MARK.end());
        std::size_t step = static_cast<std::size_t>(next - rest.begin());
        // The mark may begin in the bytes still to come.
        if (next == rest.end() && !end) step = rest.size() > RECORD_MARK.size() ? rest.size() - (RECORD_MARK.size() - 1) : 0;
        if (step == 0) break;
        skipped_ += step;
        at += step;
        if (next == rest.end() && !end) break;
    }
    return at;
}

Result<Journal> decode_02(std::span<const std::uint8_t> bytes, std::string& damage) {
    Reader r(bytes);
    const std::size_t count = r.len(8);
    if (!r.ok()) return fail("kept bags", r.error());
    if (count > BAGS_LIMIT) return fail("kept bags", fmt::format("{} bags, at most {}", count, BAGS_LIMIT));
    Journal out;
    for (std::size_t i = 0; i < count; ++i) {
        KeptBag b;
        b.key = read_key(r);
        if (r.ok()) b.bag = r.get<PlayerSaveData>();
        if (r.ok()) b.places = SavedList<Place>::get(r);
        if (!r.ok()) {
            damage = fmt::format("bag {} of {}: {}", i + 1, count, r.error());
            return out;
        }
        if (b.places.size() > PLACES_PER_BAG)
            b.places.erase(b.places.begin() + 1, b.places.end() - static_cast<std::ptrdiff_t>(PLACES_PER_BAG - 1));
        out.bags.push_back(std::move(b));
    }
    if (r.remaining() != 0) damage = fmt::format("{} bytes after the last bag", r.remaining());
    return out;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

Result<Journal> decode_journal(std::span<const std::uint8_t> bytes, std::string& damage) {
    if (starts_with(bytes, BAGS_HEAD_02)) return decode_02(bytes.subspan(BAGS_HEAD_02.size()), damage);
    if (!starts_with(bytes, BAGS_HEAD)) {
        auto older = decode_kept_players(bytes);
        if (!older) return fail(older.error());
        damage = older->damage;
        Journal out;
        for (KeptPlayer& p : older->players) out.bags.push_back(KeptBag{std::move(p.key), std::move(p.record), {}, {}});
        return out;
    }
    Reading reading;
    reading.take(bytes.subspan(BAGS_HEAD.size()), true);
    damage = reading.damage();
    return reading.finish();
}

std::vector<std::uint8_t> encode_journal(const Journal& journal) {
    std::vector<std::uint8_t> out(BAGS_HEAD.begin(), BAGS_HEAD.end());
    for (const KeptBag& b : journal.bags) {
        Writer w;
        put_bag_record(w, b, false);
        put_record(out, w.bytes);
    }
    for (const auto& [key, owed] : journal.owed) {
        if (owed.empty()) continue;
        Writer w;
        put_owed_record(w, key, owed);
        put_record(out, w.bytes);
    }
    return out;
}

namespace {

// The journal's bytes in pieces of this size: a file of any length reads
// within a record's bound more than it.
constexpr std::size_t READ_PIECE = 1 << 20;

// Reads the journal from `fd` (past its head) record by record, its next
// `limit` bytes at most.
Result<Journal> read_records(int fd, const std::filesystem::path& path, std::string& damage,
                             std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
    Reading reading;
    std::vector<std::uint8_t> buffer;
    for (bool end = false; !end;) {
        const std::size_t had = buffer.size();
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(READ_PIECE, limit));
        buffer.resize(had + piece);
        ssize_t n = 0;
        do n = piece == 0 ? 0 : ::read(fd, buffer.data() + had, piece);
        while (n < 0 && errno == EINTR);
        if (n < 0) return fail(fmt::format("read {}", path.filename().string()), std::strerror(errno));
        buffer.resize(had + static_cast<std::size_t>(n));
        limit -= static_cast<std::uint64_t>(n);
        end = n == 0;
        const std::size_t used = reading.take(buffer, end);
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    }
    damage = reading.damage();
    return reading.finish();
}

// Every bag of the file; none when there is none. A file that does not read
// whole is copied beside itself first, so the next write over it loses nothing.
Result<Journal> read_journal(const std::filesystem::path& profile) {
    const auto path = profile / FILE_NAME;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return Journal{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(fmt::format("read {}", path.filename().string()), std::strerror(errno));
    std::array<std::uint8_t, BAGS_HEAD.size()> head{};
    struct stat st{};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool current = plain && ::read(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                         starts_with(head, BAGS_HEAD);
    std::string damage;
    Result<Journal> read = Journal{};
    if (current) {
        read = read_records(fd, path, damage);
        ::close(fd);
        if (!read) return read;
    } else {
        // Older forms were written whole, within the bags' bound.
        ::close(fd);
        auto bytes = read_own_file(path, BAGS_MAX_BYTES);
        if (!bytes) return fail(fmt::format("read {}", path.filename().string()), bytes.error());
        read = decode_journal(*bytes, damage);
        if (!read) damage = read.error();
    }
    if (damage.empty()) return read;
    auto copy = path;
    copy += fmt::format(".damaged-{}", save::unix_now());
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return fail(fmt::format("keep the damaged {}", path.filename().string()), ec.message());
    if (auto synced = sync_file(copy); !synced)
        return fail(fmt::format("keep the damaged {}", path.filename().string()), synced.error());
    bags_log()->warn("{} is damaged ({}); kept as {}", path.filename().string(), damage, copy.filename().string());
    return read ? std::move(*read) : Journal{};
}

Status write_journal(const std::filesystem::path& profile, Journal& journal) {
    for (const KeptBag& b : journal.bags)
        if (b.key.size() > KEPT_KEY_BYTES) return fail("keep bag", fmt::format("a key of {} bytes", b.key.size()));
    thin(journal);
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    if (ec) return fail(fmt::format("create {}", profile.string()), ec.message());
    const auto bytes = encode_journal(journal);
    return write_file_atomic(profile / FILE_NAME, std::span<const std::uint8_t>(bytes));
}

std::filesystem::path hold_path(const std::filesystem::path& profile, std::string_view key) {
    // One small file a key, named by its hash: keys hold text a name must not.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ull;
    return profile / HOLDS_DIR / fmt::format("{:016x}", h);
}

std::uint64_t claimed(const std::filesystem::path& profile, std::string_view key) {
    const int fd = ::open(hold_path(profile, key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    std::array<std::uint8_t, 8> b{};
    const auto n = ::pread(fd, b.data(), b.size(), 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(b.size())) return 0;
    Reader r(b);
    return r.u64();
}

// Appends records to the file under the lock: a file of an older form, or
// none, is written whole first.
Status append(const std::filesystem::path& profile, std::string_view key, std::span<const std::uint8_t> records,
              bool synced, std::uint64_t claim) {
    if (key.size() > KEPT_KEY_BYTES) return fail("keep bag", fmt::format("a key of {} bytes", key.size()));
    FileLock lock(profile, true);
    if (claim != 0 && claimed(profile, key) != claim)
        return fail("keep bag", "another game on this computer took these things over");
    const auto path = profile / FILE_NAME;
    std::array<std::uint8_t, BAGS_HEAD.size()> head{};
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    const bool current = fd >= 0 && ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                         starts_with(head, BAGS_HEAD);
    if (!current) {
        if (fd >= 0) ::close(fd);
        auto journal = read_journal(profile);
        if (!journal) return fail(journal.error());
        if (auto whole = write_journal(profile, *journal); !whole) return whole;
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail(fmt::format("open {}", path.filename().string()), std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < records.size()) {
        const auto n = ::write(fd, records.data() + done, records.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return fail(fmt::format("write {}", path.filename().string()), why);
        }
        done += static_cast<std::size_t>(n);
    }
    const bool sync_failed = synced && ::fdatasync(fd) != 0;
    ::close(fd);
    if (sync_failed) return fail(fmt::format("sync {}", path.filename().string()), std::strerror(errno));
    return {};
}

}  // namespace

namespace {

bool same_spot(const Place& a, const Place& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same_look(const Place& a, const Place& b) { return same_spot(a, b) && a.yaw == b.yaw && a.pitch == b.pitch; }
bool near_enough(const Place& a, const Place& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < NEAR_ENOUGH * NEAR_ENOUGH;
}
bool same_cell(const Cell& a, const Cell& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// The same look a step off: the server may nudge a player it holds (a push,
// the ground settling) after the game last heard, but never turns them.
bool same_look_nearby(const Place& a, const Place& b) {
    return a.yaw == b.yaw && a.pitch == b.pitch && near_enough(a, b);
}

}  // namespace

void add_place(std::vector<Place>& places, const Place& p) {
    if (!places.empty() && same_look(places.back(), p))
        places.back().tick = p.tick;  // the later word, though a server started again counts from 0
    else
        places.push_back(p);
}

void add_cell(std::vector<Cell>& cells, const Cell& c) {
    if (auto it = std::ranges::find_if(cells, [&](const Cell& o) { return same_cell(o, c); }); it != cells.end())
        cells.erase(it);
    cells.push_back(c);
    if (cells.size() > CELLS_PER_BAG) cells.erase(cells.begin());
}

bool add_owed(std::vector<Owed>& owed, const Owed& o) {
    if (o.count == 0) return true;
    auto it = std::ranges::find_if(owed, [&](const Owed& x) { return x.kind == o.kind && x.id == o.id; });
    if (it != owed.end()) {
        it->count = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{it->count} + o.count, UINT32_MAX));
        return true;
    }
    if (owed.size() >= OWED_LIMIT) return false;
    owed.push_back(o);
    return true;
}

namespace {

// A bag read from the file is outside input like any record: no made-up item,
// and no spawn point a step could never get back from.
void sanitise(PlayerSaveData& bag) {
    if (auto changed = sanitise_player_items(bag); !changed.empty())
        bags_log()->warn("The kept bag for this server: {}", changed);
    if (bag.spawn_pos && !within_world_reach(*bag.spawn_pos)) {
        bags_log()->warn("The kept bag's spawn point lies outside the world; the server's spawn is used");
        bag.spawn_pos.reset();
    }
}

// The newest bags of a key stay one by one; older ones are merged in pairs.
constexpr std::size_t DENSE_BAGS = 32;

using Spot = std::array<std::int32_t, 3>;
struct SpotHash {
    std::size_t operator()(const Spot& s) const {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (std::int32_t v : s) h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001b3ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};
Spot spot_of(const Cell& c) { return {c.x, c.y, c.z}; }

// `add_cell` of many cells in turn, in time linear in them: cells in order,
// one a spot, the oldest gone past CELLS_PER_BAG.
class CellRun {
public:
    explicit CellRun(std::vector<Cell> start) {
        for (const Cell& c : start) add(c);
    }
    const Cell* find(const Cell& c) const {
        const auto it = at_.find(spot_of(c));
        return it == at_.end() ? nullptr : &cells_[it->second];
    }
    void erase(const Cell& c) {
        if (const auto it = at_.find(spot_of(c)); it != at_.end()) {
            gone_[it->second] = true;
            --alive_;
            at_.erase(it);
        }
    }
    void add(const Cell& c) {
        erase(c);
        at_[spot_of(c)] = cells_.size();
        cells_.push_back(c);
        gone_.push_back(false);
        if (++alive_ <= CELLS_PER_BAG) return;
        while (gone_[front_]) ++front_;
        erase(cells_[front_]);
    }
    std::vector<Cell> take() {
        std::vector<Cell> out;
        out.reserve(alive_);
        for (std::size_t i = 0; i < cells_.size(); ++i)
            if (!gone_[i]) out.push_back(cells_[i]);
        return out;
    }

private:
    std::vector<Cell> cells_;
    std::vector<bool> gone_;
    std::unordered_map<Spot, std::size_t, SpotHash> at_;
    std::size_t alive_ = 0, front_ = 0;
};

// One key's bags, oldest first, merged down to BAGS_PER_KEY. The first bag
// stays: the world held the player with it when they first came. Of the
// others, the pair that stands for the fewest cells merges (the older of
// equals first), so old history thins evenly and no stretch of it is lost.
// Pairs wait in a heap and the bags in a list, so each merge costs its own
// cells and a step of the heap, whatever the history's length.
void merge_down(std::vector<KeptBag>& kept) {
    const std::size_t n = kept.size();
    if (n <= BAGS_PER_KEY) return;
    // The newest bag that may merge into the one after it; those after stay.
    const std::size_t last = n - 1 - std::min(DENSE_BAGS, n - 2);
    std::vector<std::size_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) prev[i] = i - 1, next[i] = i + 1;
    std::vector<std::uint32_t> version(n, 0);
    std::vector<bool> alive(n, true);
    // Which bags hold each spot among their cells, by index, lowest first.
    std::unordered_map<Spot, std::vector<std::size_t>, SpotHash> holders;
    for (std::size_t i = 0; i < n; ++i)
        for (const Cell& c : kept[i].cells) holders[spot_of(c)].push_back(i);
    struct Pair {
        std::size_t weight, left, right;
        std::uint32_t left_version, right_version;
        auto operator<=>(const Pair& o) const {
            return std::tie(weight, left) <=> std::tie(o.weight, o.left);
        }
    };
    std::priority_queue<Pair, std::vector<Pair>, std::greater<>> pairs;
    // Bags another server showed hold cells of its own world: they merge only with each other.
    auto offer = [&](std::size_t left) {
        const std::size_t right = next[left];
        if (left >= 1 && right <= last && kept[left].heard_from == kept[right].heard_from)
            pairs.push({kept[left].cells.size() + kept[right].cells.size(), left, right, version[left], version[right]});
    };
    for (std::size_t j = 1; j < last; ++j) offer(j);
    auto drop_holder = [&](const Cell& c, std::size_t i) {
        auto& v = holders[spot_of(c)];
        if (const auto it = std::ranges::find(v, i); it != v.end()) v.erase(it);
    };
    for (std::size_t count = n; count > BAGS_PER_KEY && !pairs.empty();) {
        const Pair p = pairs.top();
        pairs.pop();
        if (!alive[p.left] || next[p.left] != p.right || version[p.left] != p.left_version ||
            version[p.right] != p.right_version)
            continue;
        KeptBag& gone = kept[p.left];
        KeptBag& into = kept[p.right];
        for (const Cell& c : gone.cells) drop_holder(c, p.left);
        for (const Cell& c : into.cells) drop_holder(c, p.right);
        // The later bag was held after the cells of both. A cell first
        // changed in the pair and changed again in it (placed and dug again)
        // may have ended as it began: its later block alone would say the
        // world before held anything else, so it says nothing of that.
        const auto changed_before = [&](const Cell& c) {
            const auto h = holders.find(spot_of(c));
            return h != holders.end() && !h->second.empty() && h->second.front() < p.left;
        };
        CellRun cells(std::move(gone.cells));
        for (const Cell& c : into.cells) {
            const Cell* was = cells.find(c);
            if (was && was->block != c.block && !changed_before(c)) cells.erase(c);
            else cells.add(c);
        }
        into.cells = cells.take();
        for (const Cell& c : into.cells) {
            auto& v = holders[spot_of(c)];
            v.insert(std::ranges::lower_bound(v, p.right), p.right);
        }
        CellRun answered(std::move(gone.answered));
        for (const Cell& c : into.answered) answered.add(c);
        into.answered = answered.take();
        alive[p.left] = false;
        const std::size_t before = prev[p.left];
        next[before] = p.right;
        prev[p.right] = before;
        ++version[p.right];
        --count;
        offer(before);
        offer(p.right);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (alive[i]) {
            if (out != i) kept[out] = std::move(kept[i]);
            ++out;
        }
    kept.resize(out);
}

}  // namespace

void thin(Journal& journal) {
    auto& bags = journal.bags;
    for (KeptBag& b : bags)
        if (b.places.size() > PLACES_PER_BAG)
            b.places.erase(b.places.begin() + 1, b.places.end() - static_cast<std::ptrdiff_t>(PLACES_PER_BAG - 1));
    // Each key's bags, keys as they first come.
    std::unordered_map<std::string_view, std::size_t> group_of;
    std::vector<std::size_t> group(bags.size());
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < bags.size(); ++i) {
        const auto [it, fresh] = group_of.try_emplace(bags[i].key, sizes.size());
        if (fresh) sizes.push_back(0);
        group[i] = it->second;
        ++sizes[it->second];
    }
    group_of.clear();
    // A key with too many bags is merged down and comes after the others.
    std::vector<std::vector<KeptBag>> merged(sizes.size());
    std::vector<KeptBag> out;
    out.reserve(bags.size());
    for (std::size_t i = 0; i < bags.size(); ++i)
        (sizes[group[i]] > BAGS_PER_KEY ? merged[group[i]] : out).push_back(std::move(bags[i]));
    for (std::vector<KeptBag>& kept : merged) {
        merge_down(kept);
        for (KeptBag& b : kept) out.push_back(std::move(b));
    }
    bags = std::move(out);
    // Bags set aside go first, oldest first, when the file is full; then the oldest.
    if (bags.size() > BAGS_LIMIT) {
        std::size_t excess = bags.size() - BAGS_LIMIT;
        std::vector<bool> drop(bags.size(), false);
        for (std::size_t i = 0; i < bags.size() && excess > 0; ++i)
            if (bags[i].key.find(" aside ") != std::string::npos) drop[i] = true, --excess;
        for (std::size_t i = 0; i < bags.size() && excess > 0; ++i)
            if (!drop[i]) drop[i] = true, --excess;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < bags.size(); ++i)
            if (!drop[i]) {
                if (kept != i) bags[kept] = std::move(bags[i]);
                ++kept;
            }
        bags.resize(kept);
    }
    std::erase_if(journal.owed, [](const auto& o) { return o.second.empty(); });
}

std::vector<KeptBag> bags_of(const std::filesystem::path& profile, std::string_view key) {
    FileLock lock(profile, false);
    auto journal = read_journal(profile);
    if (!journal) {
        bags_log()->warn("The kept bags cannot be read: {}", journal.error());
        return {};
    }
    std::vector<KeptBag> out;
    for (KeptBag& b : journal->bags)
        if (b.key == key) {
            sanitise(b.bag);
            out.push_back(std::move(b));
        }
    return out;
}

std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key) {
    auto bags = bags_of(profile, key);
    if (bags.empty()) return std::nullopt;
    return std::move(bags.back().bag);
}

std::vector<Owed> owed_of(const std::filesystem::path& profile, std::string_view key) {
    FileLock lock(profile, false);
    auto journal = read_journal(profile);
    if (!journal) return {};
    return owed_list(*journal, key);
}

Status keep(const std::filesystem::path& profile, std::string_view key, std::span<const KeptBag> held, bool synced,
            std::uint64_t claim, bool settles_owed) {
    std::vector<std::uint8_t> records;
    for (const KeptBag& h : held) {
        Writer w;
        KeptBag b{std::string(key), h.bag, h.places, h.cells, h.answered, h.heard_at, h.heard_from, h.run};
        if (b.places.size() > PLACES_PER_BAG)
            b.places.erase(b.places.begin() + 1, b.places.end() - static_cast<std::ptrdiff_t>(PLACES_PER_BAG - 1));
        put_bag_record(w, b, settles_owed && &h == held.data());
        put_record(records, w.bytes);
    }
    if (records.empty()) return {};
    return append(profile, key, records, synced, claim);
}

Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerSaveData& bag) {
    const KeptBag held{std::string(key), bag, {}, {}};
    return keep(profile, key, std::span(&held, 1));
}

Status keep_owed(const std::filesystem::path& profile, std::string_view key, std::span<const Owed> owed, bool synced,
                 std::uint64_t claim) {
    if (owed.empty()) return {};
    Writer w;
    put_owed_record(w, key, owed);
    std::vector<std::uint8_t> records;
    put_record(records, w.bytes);
    return append(profile, key, records, synced, claim);
}

Status compact(const std::filesystem::path& profile) {
    FileLock lock(profile, true);
    auto journal = read_journal(profile);
    if (!journal) return fail(journal.error());
    return write_journal(profile, *journal);
}

namespace {

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Closes a descriptor, and removes the file written aside unless it was put in place.
struct Aside {
    int fd = -1;
    std::filesystem::path path;
    ~Aside() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Files written aside by a game killed while it compacted: theirs no longer.
void remove_stale_asides(const std::filesystem::path& profile) {
    const std::string prefix = std::string(FILE_NAME) + ".compacting-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(profile, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        int pid = 0;
        const auto [end, err] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), pid);
        if (err == std::errc{} && end == name.data() + name.size() && pid > 0 && pid != ::getpid() &&
            ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlink(e.path().c_str());
    }
}

}  // namespace

Status compact_aside(const std::filesystem::path& profile, const std::function<bool()>& go_on) {
    const auto path = profile / FILE_NAME;
    const auto stopped = [&] { return go_on && !go_on(); };
    Aside old;
    struct stat was {};
    bool current = false;
    {
        FileLock lock(profile, false);
        old.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (old.fd < 0) return errno == ENOENT ? Status{} : fail(fmt::format("read {}", FILE_NAME), std::strerror(errno));
        std::array<std::uint8_t, BAGS_HEAD.size()> head{};
        current = ::fstat(old.fd, &was) == 0 && S_ISREG(was.st_mode) &&
                  ::read(old.fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) && starts_with(head, BAGS_HEAD);
    }
    // A file of an older form, or one that does not read whole, is written
    // whole the old way: it keeps a copy of the damage first.
    if (!current) return stopped() ? Status{} : compact(profile);
    std::string damage;
    auto journal = read_records(old.fd, path, damage, static_cast<std::uint64_t>(was.st_size) - BAGS_HEAD.size());
    if (!journal) return fail(journal.error());
    if (!damage.empty()) return stopped() ? Status{} : compact(profile);
    thin(*journal);
    const auto bytes = encode_journal(*journal);
    journal = Journal{};
    if (stopped()) return {};
    remove_stale_asides(profile);
    Aside aside;
    aside.path = path;
    aside.path += fmt::format(".compacting-{}", ::getpid());
    ::unlink(aside.path.c_str());
    aside.fd = ::open(aside.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (aside.fd < 0) return fail(fmt::format("create {}", aside.path.filename().string()), std::strerror(errno));
    if (!write_all(aside.fd, bytes.data(), bytes.size()) || ::fdatasync(aside.fd) != 0)
        return fail(fmt::format("write {}", aside.path.filename().string()), std::strerror(errno));
    if (stopped()) return {};
    // The lock now, for what was appended meanwhile and the swap only.
    FileLock lock(profile, false);
    struct stat now {};
    // Written whole by another meanwhile: that one stands.
    if (::stat(path.c_str(), &now) != 0 || now.st_dev != was.st_dev || now.st_ino != was.st_ino ||
        now.st_size < was.st_size)
        return {};
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(now.st_size - was.st_size));
    for (std::size_t done = 0; done < tail.size();) {
        const ssize_t n = ::pread(old.fd, tail.data() + done, tail.size() - done,
                                  static_cast<off_t>(was.st_size) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(fmt::format("read {}", FILE_NAME), n < 0 ? std::strerror(errno) : "it ended early");
        done += static_cast<std::size_t>(n);
    }
    if (!write_all(aside.fd, tail.data(), tail.size()) || ::fdatasync(aside.fd) != 0)
        return fail(fmt::format("write {}", aside.path.filename().string()), std::strerror(errno));
    if (::rename(aside.path.c_str(), path.c_str()) != 0)
        return fail(fmt::format("rename {}", aside.path.filename().string()), std::strerror(errno));
    aside.path.clear();
    if (const int dir = ::open(profile.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

namespace {

// The one worker that writes bag files whole, in the order asked.
class Compactions {
public:
    ~Compactions() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void ask(const std::filesystem::path& profile) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (std::ranges::find(queue_, profile) == queue_.end()) queue_.push_back(profile);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            const std::filesystem::path profile = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            // A game that quits gives up the one in hand: the file stays as it was.
            const Status done = compact_aside(profile, [&] { return !stopping_.load(); });
            if (!done && !stopping_) bags_log()->warn("The kept bags could not be written whole: {}", done.error());
            lock.lock();
            busy_ = false;
            done_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::filesystem::path> queue_;
    bool busy_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

Compactions& compactions() {
    static Compactions worker;
    return worker;
}

}  // namespace

void compact_later(const std::filesystem::path& profile) { compactions().ask(profile); }

void wait_for_compactions() { compactions().wait(); }

Status rename(const std::filesystem::path& profile, std::string_view from, std::string_view to) {
    FileLock lock(profile, true);
    auto journal = read_journal(profile);
    if (!journal) return fail(journal.error());
    std::vector<KeptBag> moved;
    std::erase_if(journal->bags, [&](KeptBag& b) {
        if (b.key != from) return false;
        b.key = std::string(to);
        moved.push_back(std::move(b));
        return true;
    });
    for (auto& [k, owed] : journal->owed)
        if (k == from) {
            auto& into = owed_list(*journal, to);
            for (const Owed& o : std::exchange(owed, {})) (void)add_owed(into, o);
            break;
        }
    if (moved.empty()) return {};
    journal->bags.insert(journal->bags.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    return write_journal(profile, *journal);
}

std::vector<KeptBag> bags_for(std::span<const KeptBag> bags, std::string_view from) {
    const bool visited = !from.empty() && std::ranges::any_of(bags, [&](const KeptBag& b) { return b.heard_from == from; });
    std::vector<KeptBag> out;
    for (const KeptBag& b : bags)
        if (!visited || b.heard_from.empty() || b.heard_from == from) out.push_back(b);
    return out;
}

Status set_aside(const std::filesystem::path& profile, std::string_view key, std::size_t count, std::string_view from) {
    FileLock lock(profile, true);
    auto journal = read_journal(profile);
    if (!journal) return fail(journal.error());
    // A key too long to take the words after it is named by its digest:
    // cut short, it could read as the key itself and be set aside nowhere.
    std::string aside = fmt::format("{} aside {}", key, save::unix_now());
    if (aside.size() > KEPT_KEY_BYTES) aside = fmt::format("{} aside {}", digest_of(key), save::unix_now());
    const bool visited = !from.empty() && std::ranges::any_of(journal->bags, [&](const KeptBag& b) {
        return b.key == key && b.heard_from == from;
    });
    // Counted as `bags_for` gives them; another server's bags stay whatever their place.
    std::size_t seen = 0, moved = 0;
    for (KeptBag& b : journal->bags) {
        if (b.key != key) continue;
        const bool this_server = from.empty() || b.heard_from.empty() || b.heard_from == from;
        if (!this_server && visited) continue;
        if (seen++ < count || !this_server) continue;
        b.key = aside;
        ++moved;
    }
    if (moved == 0) return {};
    return write_journal(profile, *journal);
}

void Holding::release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool claimed_by_another(const std::filesystem::path& profile, std::string_view key, std::uint64_t claim) {
    if (claim == 0) return false;
    FileLock lock(profile, false);
    return claimed(profile, key) != claim;
}

Holding hold(const std::filesystem::path& profile, std::string_view key, std::chrono::milliseconds wait,
             const std::function<bool()>& between,
             const std::function<std::chrono::steady_clock::time_point()>& clock) {
    const auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
    std::error_code ec;
    std::filesystem::create_directories(profile / HOLDS_DIR, ec);
    const int fd = ::open(hold_path(profile, key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    for (const auto end = now() + wait;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Holding(fd);
        if ((errno != EWOULDBLOCK && errno != EINTR) || now() >= end) break;
        if (!between) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else if (!between()) break;
    }
    ::close(fd);
    return {};
}

std::uint64_t claim(const std::filesystem::path& profile, std::string_view key) {
    std::random_device random;
    std::uint64_t number = 0;
    while (number == 0) number = (std::uint64_t{random()} << 32) ^ random();
    FileLock lock(profile, true);
    std::error_code ec;
    std::filesystem::create_directories(profile / HOLDS_DIR, ec);
    const int fd = ::open(hold_path(profile, key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;  // no profile folder: nothing to claim, nothing kept
    Writer w;
    w.u64(number);
    const bool wrote = ::pwrite(fd, w.bytes.data(), w.bytes.size(), 0) == static_cast<ssize_t>(w.bytes.size());
    ::close(fd);
    return wrote ? number : 0;
}

namespace {

// Within one run, a server that let the player go starts them again as a
// newcomer, where this key first came: only that spot says so, and only as
// this run showed it (a later tick than the last seen is an earlier run's).
// Any other spot held before is one the server walked them on to, or a wall
// they walked into again.
bool started_where_first_came(std::span<const KeptBag> bags, const Place& at) {
    const Place *came = nullptr, *last = nullptr;
    for (std::size_t i = 0; i < bags.size() && !came; ++i)
        if (!bags[i].places.empty()) came = &bags[i].places.front();
    for (std::size_t i = bags.size(); i-- > 0 && !last;)
        if (!bags[i].places.empty()) last = &bags[i].places.back();
    // Where they last were, a step on, is where a server that kept them holds them.
    return bags.size() > 1 && came && last && came->tick <= last->tick && same_spot(*came, at) &&
           !near_enough(*last, at);
}

// The choice by places and ticks alone, where no cell of the bags was seen.
Choice choose_by_places(std::span<const KeptBag> bags, const Place& at, bool one_run, const Via& via) {
    const std::size_t n = bags.size();
    // The newest bag held as `same` finds, counted from 1; 0 for none.
    auto newest = [&](auto same) {
        for (std::size_t i = n; i-- > 0;)
            if (std::ranges::any_of(bags[i].places, [&](const Place& p) { return same(p, at); })) return i + 1;
        return std::size_t{0};
    };
    std::size_t held = newest(same_look);
    // A look that turned as the player left, or after the save, is not the one
    // the server kept with the place.
    if (held == 0) held = newest(same_spot);
    // Within one run of a server its ticks only grow: untold, a first tick at
    // or below the last one seen means the server started again since (the
    // converse does not hold: a new run may have ticked longer already).
    const KeptBag* heard = nullptr;
    for (std::size_t i = n; i-- > 0 && !heard;)
        if (!bags[i].places.empty()) heard = &bags[i];
    const Place* last = heard ? &heard->places.back() : nullptr;
    const bool told = heard && heard->run != 0 && via.run != 0;
    const bool started_again = told ? !one_run : last && last->tick != 0 && at.tick <= last->tick;
    // The world started from a save that the run the game last heard made
    // after the last place it showed the player: it holds them as that run
    // had them then, wherever that was (the server walks a player on after
    // its last word, and a game hung or killed loses the places of its last
    // second).
    const bool saved_after_last_word =
        started_again && heard && heard->run != 0 && heard->run == via.saved_by && via.saved_at >= last->tick;
    // Within one run the server keeps the player where it last had them, a
    // step past the last place this game was shown: an older bag held at that
    // very spot (a corner walked into twice) is no sign of a world gone back.
    if (!started_again && last && near_enough(*last, at)) return {Return::Latest, n};
    // Within one run the world never goes back.
    if (one_run) return {started_where_first_came(bags, at) ? Return::Forgotten : Return::Latest, n};
    // The bag before it held there too: the save may have been made before
    // what the player did there without moving.
    const bool stood_still = started_again && held > 1 && std::ranges::any_of(bags[held - 2].places, [&](const Place& p) {
                                 return same_look(p, at);
                             });
    if (held == n) return {stood_still ? Return::StoodStill : Return::Latest, n};
    if (saved_after_last_word) return {Return::Latest, n};
    if (held > 0) return {stood_still ? Return::StoodStill : Return::Earlier, held};
    // A place none of the bags was held at, in the same run: the server walked
    // the player on after this game last heard (it was cut off).
    if (!started_again) return {Return::Latest, n};
    // Started again from a save whose update never came: it was made in the
    // last round trip (a kill right after it, or the server walked the player
    // on after this game's last word): the newest bag held within a step.
    held = newest(near_enough);
    if (held == n) return {Return::Latest, n};
    if (held > 0) return {Return::Earlier, held};
    return {Return::NotHeld, 0};
}

using CellKey = std::array<std::int32_t, 3>;

// A cell seen as the game left it, or as the world's own rules made it since
// (a crop grown on, sand fallen away, water flowed in): it agrees with that edit.
bool as_left(std::uint16_t left, std::uint16_t seen) { return seen == left || sim::may_become(left, seen); }

}  // namespace

std::vector<Cell> cells_to_see(std::span<const KeptBag> bags) {
    std::vector<Cell> out;
    std::set<CellKey> known;
    for (const KeptBag& b : bags)
        for (const Cell& c : b.cells)
            if (known.insert({c.x, c.y, c.z}).second) out.push_back(c);
    return out;
}

std::vector<Cell> left_by(std::span<const KeptBag> bags, std::size_t count) {
    std::map<CellKey, std::uint16_t> left;
    for (std::size_t i = 0; i < std::min(count, bags.size()); ++i)
        for (const Cell& c : bags[i].cells) left[{c.x, c.y, c.z}] = c.block;
    std::vector<Cell> out;
    for (const auto& [at, block] : left) out.push_back({std::get<0>(at), std::get<1>(at), std::get<2>(at), block});
    return out;
}

Found found_on_return(std::span<const KeptBag> bags, std::size_t count, std::span<const Cell> seen) {
    // What the game left in each cell by that bag. A cell it first touched
    // later may have held anything before, which tells nothing.
    std::map<CellKey, std::uint16_t> left;
    for (std::size_t i = 0; i < std::min(count, bags.size()); ++i)
        for (const Cell& c : bags[i].cells) left[{c.x, c.y, c.z}] = c.block;
    Found out;
    for (const Cell& s : seen)
        if (const auto e = left.find({s.x, s.y, s.z}); e != left.end()) {
            add_cell(out.shown, s);
            if (s.block != e->second) add_cell(out.changed, s);
        }
    return out;
}

bool same_run(std::span<const KeptBag> bags, const Place& at, const Via& via) {
    const KeptBag* last = nullptr;
    for (std::size_t i = bags.size(); i-- > 0 && !last;)
        if (!bags[i].places.empty()) last = &bags[i];
    // Run numbers are drawn, never repeated: equal is the same run, whatever the clocks say.
    if (last && last->run != 0 && via.run != 0) return last->run == via.run;
    // Another server of the operator's may have ticked as long.
    if (!last || via.from.empty() || last->heard_from != via.from) return false;
    const std::uint64_t tick = last->places.back().tick;
    if (at.tick <= tick) return false;
    if (last->heard_at == 0 || via.now_ms < last->heard_at) return false;
    // Ticks of 50 ms since the game last heard the server.
    const std::uint64_t since = (via.now_ms - last->heard_at) / 50;
    return at.tick - tick <= since + SAME_RUN_SLACK_TICKS && at.tick > since + SAME_RUN_SLACK_TICKS;
}

Choice choose(std::span<const KeptBag> bags, const Place& at, std::span<const Cell> seen, std::uint64_t now_ms,
              std::string_view from) {
    return choose(bags, at, seen, Via{from, now_ms});
}

Choice choose(std::span<const KeptBag> bags, const Place& at, std::span<const Cell> all_seen, const Via& via) {
    const std::size_t n = bags.size();
    if (n == 0) return {Return::Latest, 0};
    std::vector<Cell> seen(all_seen.begin(), all_seen.end());
    const bool same = same_run(bags, at, via);
    // Within one run, a bag whose edit the server answered was made for good:
    // the world holds it, and the choice goes back no further.
    std::size_t settled = 0;
    if (same) {
        // The same run: what the server answered stands, whoever changed it since.
        std::map<CellKey, std::size_t> made, answered;
        for (std::size_t i = 0; i < n; ++i) {
            for (const Cell& c : bags[i].cells) made[{c.x, c.y, c.z}] = i;
            for (const Cell& c : bags[i].answered) answered[{c.x, c.y, c.z}] = i;
        }
        std::erase_if(seen, [&](const Cell& c) {
            const auto a = answered.find({c.x, c.y, c.z});
            const auto m = made.find({c.x, c.y, c.z});
            return a != answered.end() && (m == made.end() || m->second <= a->second);
        });
        for (const auto& [cell, i] : made)
            if (const auto a = answered.find(cell); a != answered.end() && i <= a->second) settled = std::max(settled, i);
    }
    // Each cell's blocks as the game left them, bag by bag, oldest first.
    std::map<CellKey, std::vector<std::pair<std::size_t, std::uint16_t>>> history;
    for (std::size_t i = 0; i < n; ++i)
        for (const Cell& c : bags[i].cells) history[{c.x, c.y, c.z}].emplace_back(i, c.block);
    // How many of `cells` disagree with each bag, as steps over runs of bags;
    // `looked` gathers the cells that had a history to tell.
    auto steps_of = [&](std::span<const Cell> cells, std::set<CellKey>& looked) {
        std::vector<std::int64_t> steps(n + 1, 0);
        auto disagree = [&](std::size_t from, std::size_t to) {
            if (from < to) ++steps[from], --steps[to];
        };
        for (const Cell& s : cells) {
            const auto h = history.find({s.x, s.y, s.z});
            if (h == history.end() || !looked.insert(h->first).second) continue;
            const auto& blocks = h->second;
            // Before the game first touched it, the cell held anything but what that edit left.
            if (s.block == blocks.front().second) disagree(0, blocks.front().first);
            for (std::size_t k = 0; k < blocks.size(); ++k)
                if (!as_left(blocks[k].second, s.block))
                    disagree(blocks[k].first, k + 1 < blocks.size() ? blocks[k + 1].first : n);
        }
        return steps;
    };
    // The server holds the player where the game was shown them with bag
    // `first`: whatever save the world is at was made no earlier, so it holds
    // the edits made before that bag, and one of their cells that shows
    // otherwise was changed by another player since (a block of theirs dug
    // while they were away, then a restart): it tells nothing. Of several
    // bags held at that look (the spawn, come back to), it is the newest of
    // those the cells agree with best.
    std::size_t first = n;
    {
        std::set<CellKey> all;
        const std::vector<std::int64_t> steps = steps_of(seen, all);
        std::int64_t run = 0, fewest = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < n; ++i) {
            run += steps[i];
            if (run <= fewest &&
                std::ranges::any_of(bags[i].places, [&](const Place& p) { return same_look_nearby(p, at); }))
                fewest = run, first = i;
        }
    }
    const bool held_there = first != n;
    if (!held_there) first = 0;
    first = std::max(first, settled);
    if (held_there || settled > 0)
        std::erase_if(seen, [&](const Cell& c) {
            const auto h = history.find({c.x, c.y, c.z});
            return h != history.end() && h->second.back().first <= first && !as_left(h->second.back().second, c.block);
        });
    std::set<CellKey> looked;
    const std::vector<std::int64_t> steps = steps_of(seen, looked);
    if (looked.empty()) return choose_by_places(bags, at, same, via);
    // Half a cell more against a bag never held where the world kept the
    // player: of bags the cells cannot tell apart, one held there wins.
    std::vector<std::int64_t> against(n);
    std::int64_t run = 0;
    for (std::size_t i = 0; i < n; ++i)
        against[i] = 2 * (run += steps[i]) +
                     (std::ranges::any_of(bags[i].places, [&](const Place& p) { return near_enough(p, at); }) ? 0 : 1);
    for (std::size_t i = 0; i < first; ++i) against[i] = std::numeric_limits<std::int64_t>::max();
    const std::int64_t fewest = *std::ranges::min_element(against);
    // Of the bags the cells agree with best, the one held where the world kept the player.
    std::optional<std::size_t> chosen;
    for (auto same : {same_look, same_spot, near_enough}) {
        for (std::size_t i = n; i-- > 0 && !chosen;)
            if (against[i] == fewest && std::ranges::any_of(bags[i].places, [&](const Place& p) { return same(p, at); }))
                chosen = i;
        if (chosen) break;
    }
    if (!chosen)
        for (std::size_t i = n; i-- > 0 && !chosen;)
            if (against[i] == fewest) chosen = i;
    const std::size_t c = *chosen;
    // However the cells came, a server that let the player go says so.
    if (c + 1 == n) {
        if (same) return {started_where_first_came(bags, at) ? Return::Forgotten : Return::Latest, n};
        // After a restart, an edit among the bags the cells could not tell
        // from the latest whose cell went unseen may not be in the save.
        // Held at the very look the server holds the player at: the places
        // cannot tell them apart either.
        std::vector<std::int64_t> by_cells(n);
        std::int64_t r = 0;
        for (std::size_t i = 0; i < n; ++i) by_cells[i] = (r += steps[i]);
        const auto looked_here = [&](std::size_t i) {
            return std::ranges::any_of(bags[i].places, [&](const Place& p) { return same_look(p, at); });
        };
        std::size_t lo = c;
        while (lo > 0 && by_cells[lo - 1] == by_cells[c] && looked_here(lo - 1) && looked_here(lo)) --lo;
        const bool unseen_tied = std::ranges::any_of(history, [&](const auto& h) {
            return !looked.contains(h.first) && std::ranges::any_of(h.second, [&](const auto& b) { return b.first > lo; });
        });
        return {unseen_tied ? Return::StoodStill : Return::Latest, n};
    }
    // A cell of a later bag that was not seen may still hold what the player
    // did after the save, where they stood.
    bool unseen_later = false;
    for (const auto& [cell, blocks] : history)
        if (!looked.contains(cell) && blocks.back().first > c) unseen_later = true;
    if (c == 0 && bags[0].cells.empty() && !unseen_later) return {Return::Anew, 1};
    const bool stood_here = std::ranges::any_of(bags[c].places, [&](const Place& p) { return same_look(p, at); }) &&
                            std::ranges::any_of(bags[c + 1].places, [&](const Place& p) { return same_look(p, at); });
    return {unseen_later && stood_here ? Return::StoodStill : Return::Earlier, c + 1};
}

std::string_view return_notice(Return how) {
    switch (how) {
        case Return::Latest: return {};
        case Return::StoodStill:
            return "This server went back to a save made while you stood here: what you dug or placed here "
                   "without moving since may not match your things.";
        case Return::Earlier: return "This server went back to an earlier save: your things are as they were then.";
        case Return::NotHeld:
            return "This server's world has not held you before: you start with nothing here, and what was kept "
                   "for it stays aside on this computer.";
        case Return::Forgotten:
            return "This server had let you go to make room for other players and started you again: your things "
                   "are back from this computer.";
        case Return::Anew:
            return "This server's world has none of what you dug or placed here: it is a new world, or went back "
                   "to a save from before your first change. Your things are as they were when you first came; what "
                   "was kept since stays aside on this computer.";
    }
    return {};
}

void note_cells(Keeper& keeper, std::span<const Cell> cells) {
    for (const Cell& c : cells) add_cell(keeper.cells, c);
}

void note_answered(Keeper& keeper, std::span<const Cell> cells) {
    for (const Cell& c : cells) add_cell(keeper.answered, c);
}

void note(Keeper& keeper, const PlayerSaveData& bag, std::span<const Place> shown, std::uint64_t now_ms) {
    // Cells made since count as a change: the bag after them is another
    // point of the world's life, though it holds the same.
    const bool changed = (keeper.held.empty() ? keeper.kept != bag : keeper.held.back().bag != bag) ||
                         !keeper.cells.empty();
    bool answered = false;
    if (changed || (keeper.held.empty() && (!shown.empty() || !keeper.answered.empty()))) {
        answered = !keeper.answered.empty();
        keeper.held.push_back(
            KeptBag{keeper.key, bag, {}, std::exchange(keeper.cells, {}), std::exchange(keeper.answered, {}), 0, {}});
        // A bag that changed is held where the player was last shown, though
        // no word of the server may come before the game is killed.
        if (changed && keeper.last_place) keeper.held.back().places.push_back(*keeper.last_place);
    }
    if (keeper.held.empty()) return;
    // What the server answered goes with the bag held when it came.
    if (!keeper.answered.empty()) {
        for (const Cell& c : keeper.answered) add_cell(keeper.held.back().answered, c);
        keeper.answered.clear();
        answered = true;
    }
    std::vector<Place>& held_at = keeper.held.back().places;
    const std::size_t before = held_at.size();
    for (const Place& p : shown) add_place(held_at, p);
    if (!held_at.empty()) keeper.last_place = held_at.back();
    if (!shown.empty() && now_ms != 0) keeper.heard_at = now_ms;
    keeper.held.back().heard_at = std::max(keeper.held.back().heard_at, keeper.heard_at);
    if (keeper.heard_at != 0) {
        keeper.held.back().heard_from = keeper.heard_from;
        if (keeper.run != 0) keeper.held.back().run = keeper.run;
    }
    // Standing still only moves a tick on: that waits for the next write.
    keeper.news = keeper.news || changed || answered || held_at.size() != before;
    if (keeper.held.size() > HELD_LIMIT) {
        // The cells of the one that goes pass to the next, held after them.
        for (const Cell& c : keeper.held[1].cells) add_cell(keeper.held[0].cells, c);
        keeper.held[1].cells = std::move(keeper.held[0].cells);
        for (const Cell& c : keeper.held[1].answered) add_cell(keeper.held[0].answered, c);
        keeper.held[1].answered = std::move(keeper.held[0].answered);
        keeper.held.erase(keeper.held.begin());
    }
}

void note_sent(Keeper& keeper, const Place& sent) {
    if (keeper.held.empty()) return;
    Place p = sent;
    // Ticks are the server's: the place goes in as of the last update heard.
    p.tick = keeper.last_place ? keeper.last_place->tick : 0;
    std::vector<Place>& places = keeper.held.back().places;
    const std::size_t before = places.size();
    add_place(places, p);
    keeper.news = keeper.news || places.size() != before;
    // The bags that follow are held there too, until the server shows another place.
    keeper.last_place = p;
}

namespace {

constexpr std::string_view TAKEN_OVER = "another game on this computer took these things over";

void after_write(Keeper& keeper, const std::filesystem::path& profile, const Status& written, bool synced,
                 bool may_compact) {
    if (!written) {
        if (written.error().find(TAKEN_OVER) != std::string::npos) keeper.taken_over = true;
        return;
    }
    keeper.unsynced = !synced;
    if (!may_compact) return;
    // Now and then the journal is written whole, which thins it: once it grew
    // by COMPACT_AFTER_BYTES, or by half its size if more, so writing it whole
    // costs a few times what was appended, never more. The worker does it;
    // the next ask waits for as much growth again (the file written whole is
    // smaller, and counts from there once seen).
    std::error_code ec;
    const auto size = std::filesystem::file_size(profile / FILE_NAME, ec);
    if (ec) return;
    if (keeper.whole_bytes == 0 || size < keeper.whole_bytes) keeper.whole_bytes = size;
    if (size < keeper.whole_bytes + std::max(COMPACT_AFTER_BYTES, keeper.whole_bytes / 2)) return;
    compact_later(profile);
    keeper.whole_bytes = size;
}

}  // namespace

Status write(Keeper& keeper, const std::filesystem::path& profile, bool synced) {
    if (keeper.taken_over) return fail("keep bag", std::string(TAKEN_OVER));
    if (keeper.held.empty()) {
        // What went unsynced before an edit is made safe from a power cut too.
        if (synced && std::exchange(keeper.unsynced, false)) return sync_file(profile / FILE_NAME);
        return {};
    }
    const Status written = keep(profile, keeper.key, keeper.held, synced, keeper.claim, keeper.settles_owed);
    after_write(keeper, profile, written, synced, synced);
    if (!written) return written;
    keeper.kept = std::move(keeper.held.back().bag);
    keeper.held.clear();
    keeper.news = false;
    keeper.settles_owed = false;
    return {};
}

Status write_owed(Keeper& keeper, const std::filesystem::path& profile) {
    if (keeper.owed.empty()) return {};
    if (keeper.taken_over) return fail("keep bag", std::string(TAKEN_OVER));
    const Status written = keep_owed(profile, keeper.key, keeper.owed, false, keeper.claim);
    // What is owed grows only while no bag is back: thinned as it grows too.
    after_write(keeper, profile, written, false, true);
    if (written) keeper.owed.clear();
    return written;
}

Comeback come_back(Keeper& keeper, const std::filesystem::path& profile, std::span<const KeptBag> bags,
                   const Choice& choice, const Place& at) {
    Comeback out;
    if (choice.count < bags.size())
        if (auto aside = set_aside(profile, keeper.key, choice.count, keeper.heard_from); !aside)
            bags_log()->warn("The later things kept for this server could not be set aside: {}", aside.error());
    if (choice.count > 0) out.bag = bags[choice.count - 1].bag;
    keeper.kept = out.bag;
    out.owed = owed_of(profile, keeper.key);
    // What the file owes is taken in with the first bag written.
    keeper.settles_owed = !out.owed.empty();
    for (const Owed& o : std::exchange(keeper.owed, {}))
        if (!add_owed(out.owed, o)) bags_log()->warn("An item owed by this server is beyond the list's limit");
    keeper.held.clear();
    keeper.cells.clear();
    keeper.answered.clear();
    keeper.last_place = at;
    return out;
}

PlayerSaveData bag_of(const PlayerRecord& player) {
    PlayerSaveData bag;
    bag.hotbar_slot = player.hotbar_slot;
    bag.hunger = player.hunger;
    // Where a death sends the player, here and on the server alike.
    bag.spawn_pos = player.spawn_point;
    bag.inventory = save::serialize_inventory(player.inventory.slots);
    for (std::size_t i = 0; i < player.armour.size(); ++i)
        if (player.armour[i]) bag.armour_slots[i] = SavedArmourPiece{*player.armour[i]};
    return bag;
}

void take_bag(PlayerRecord& player, const PlayerSaveData& bag) {
    player.inventory.slots.fill(std::nullopt);
    save::restore_inventory(player.inventory.slots, bag.inventory);
    player.hotbar_slot = static_cast<std::size_t>(std::min<std::uint64_t>(bag.hotbar_slot, 8));
    player.hunger = std::min(bag.hunger, player.max_food);
    if (bag.spawn_pos && std::ranges::all_of(*bag.spawn_pos, [](float v) { return std::isfinite(v); }))
        player.spawn_point = *bag.spawn_pos;
    for (std::size_t i = 0; i < player.armour.size(); ++i)
        player.armour[i] = bag.armour_slots[i] && is_known(bag.armour_slots[i]->piece)
                              ? std::optional<ArmourItem>(bag.armour_slots[i]->piece)
                              : std::nullopt;
}

}  // namespace morvatel::server_bags
