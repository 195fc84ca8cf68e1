/*
 * Keeps the mailbox's key, outbox and inbox as small JSON files that are read whole, checked
 * strictly and replaced whole. Reading sorts a file into missing, unreadable, too large or bytes,
 * and the loaders turn that into contents plus a damaged mark. Functions that write back pass the
 * mark on, so a file that did not parse is copied aside before it is replaced. The outbox also
 * keeps its last known bytes in a process-wide memo, which lets a report be appended without
 * parsing. Changes are a load followed by a save, so callers need to hold the file lock across the
 * call.
 */
#include "mailbox/store.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/log.hpp"
#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"
#include "nostr/event.hpp"
#include "nostr/secret_file.hpp"

namespace morvatel::native_mailbox {
namespace {

using json = nlohmann::json;

// Far beyond any player's reports and replies; a bigger file is set aside unread.
constexpr std::uint64_t MAX_FILE_BYTES = 16ull << 20;
// 65,536 bytes. A larger key file is not parsed, and load_or_mint then treats it like a damaged
// one.
constexpr std::uint64_t MAX_KEY_FILE_BYTES = 64 << 10;

// Only Missing means that a new file can be written without losing anything. Bytes promises no
// more than a completed read: the text may still be empty or fail to parse.
enum class Got { Missing, Unreadable, TooLarge, Bytes };

// The default value stands for a file that is not there, which is what set_aside_if_too_large
// returns after moving one away.
struct FileRead {
    Got got = Got::Missing;
    std::string bytes;
    std::string error;
};

FileRead read_whole(const std::filesystem::path& path, std::uint64_t max_bytes) {
    FileRead out;
    // O_NOFOLLOW makes a symbolic link at the last part of the path fail to open, so it counts as
    // Unreadable and not as Missing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either.
        out.got = errno == ENOENT || errno == ENOTDIR ? Got::Missing : Got::Unreadable;
        out.error = std::strerror(errno);
        return out;
    }
    struct stat st {};
    // The check is made on the open descriptor, so the file examined is the one read below, even
    // if the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.got = Got::Unreadable;
        out.error = "not a plain file";
        ::close(fd);
        return out;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        out.got = Got::TooLarge;
        out.error = fmt::format("larger than {} bytes", max_bytes);
        ::close(fd);
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.bytes.size()) {
        // One read may give fewer bytes than asked for, so the loop goes on from where the last
        // one ended.
        ssize_t n = ::read(fd, out.bytes.data() + done, out.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.got = Got::Unreadable;
            // The message is taken before close, which may change errno.
            out.error = std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // If the file shrank after fstat, the buffer is longer than what was read; without this cut
    // the text would end in zero bytes.
    out.bytes.resize(done);
    ::close(fd);
    out.got = Got::Bytes;
    return out;
}

std::uint64_t now_seconds() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0; cast to unsigned, -1 second would become
    // 18446744073709551615.
    return t.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count());
}

Status make_parent(const std::filesystem::path& path) {
    auto dir = path.parent_path();
    // A bare file name has no parent, and there is no folder to make.
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The folder is always "profile" to the player, wherever it really is.
    if (ec) return fail("mkdir profile", ec.message());
    return {};
}

// A file too large to be a mailbox file is moved aside unread, so it is
// neither parsed nor stat'ed again, and named in the log. Gives what the read
// comes to: nothing there once it is aside.
FileRead set_aside_if_too_large(const std::filesystem::path& path, FileRead got) {
    if (got.got != Got::TooLarge) return got;
    auto kept = keep_aside(path);
    auto log = log::get("morvatel_engine::native_mailbox");
    if (!kept) {
        log->warn("[mailbox] {} is {}, and could not be kept aside: {}", path.string(), got.error, kept.error());
        // The result stays TooLarge, so the loaders report damage, and keep_bad_copy then refuses
        // to let a write replace the file.
        return got;
    }
    log->warn("[mailbox] {} is {}; kept unread as {}", path.string(), got.error, kept->string());
    return {};
}

// Keeps a file that did not read before it is replaced; without the copy the
// replacement does not happen.
Status keep_bad_copy(const std::filesystem::path& path, std::string_view step) {
    auto old = read_whole(path, MAX_FILE_BYTES);
    // The file may have gone since it was loaded, and then there is nothing to keep.
    if (old.got == Got::Missing) return {};
    if (old.got != Got::Bytes) return fail(step, fmt::format("cannot keep the unreadable file: {}", old.error));
    auto kept = keep_copy(path, old.bytes, true);
    if (!kept) return fail(step, fmt::format("cannot keep the damaged file: {}", kept.error()));
    log::get("morvatel_engine::native_mailbox")
        ->warn("[mailbox] {} does not read; kept as {} before it is replaced", path.string(), kept->string());
    return {};
}

Status write_whole(const std::filesystem::path& path, std::string_view text, bool keep_bad, std::string_view step) {
    if (auto dir = make_parent(path); !dir) return dir;
    // The copy comes before the write, since after it the old bytes would be gone.
    if (keep_bad)
        if (auto kept = keep_bad_copy(path, step); !kept) return kept;
    if (auto w = write_file_atomic(path, text); !w) return fail(step, w.error());
    return {};
}

const json* member(const json& obj, const char* name) {
    auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

bool read_string(const json& obj, const char* name, std::string& out) {
    auto* v = member(obj, name);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

// A member that is absent or null leaves out as it was and counts as read. Any other type than a
// string is an error: "persona_hex":7 makes the whole file fail to parse.
bool read_optional_string(const json& obj, const char* name, std::optional<std::string>& out) {
    auto* v = member(obj, name);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool read_u64(const json& obj, const char* name, std::uint64_t& out) {
    auto* v = member(obj, name);
    if (!v) return false;
    auto n = strict_json::as_u64(*v);
    if (!n) return false;
    out = *n;
    return true;
}

void append_optional(std::string& out, const std::optional<std::string>& s) {
    if (s)
        nostr::append_json_string(out, *s);
    else
        out += "null";
}

// Gives a descriptor holding an exclusive flock, or -1. With create false a missing folder is left
// missing, so merely looking at the mailbox makes no folder; in a folder that exists the lock file
// is still created.
int open_lock_file(const Paths& paths, bool create) {
    auto dir = paths.lock.parent_path();
    std::error_code ec;
    if (create) {
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    } else if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
        return -1;
    }
    int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    // Waits as long as another holder keeps the lock, and starts again when a signal interrupts
    // the wait. A flock belongs to one opening of the file, so a second opening in this same
    // process has to wait too.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Accepts the -1 of a failed open. The lock file is left in place: were it deleted, two processes
// could each lock a different file under the same name.
void close_lock_file(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace

// One mutex serves the whole process whichever folder the paths name, so services on different
// folders also take turns.
PoisonMutex& file_lock() {
    static auto* lock = new PoisonMutex;  // lives as long as the detached worker
    return *lock;
}

FileLockGuard::FileLockGuard(const Paths& paths, bool create) : guard_(file_lock()) {
    // The mutex is taken first, then the lock between processes; a poisoned mutex skips the
    // second.
    if (!guard_.poisoned()) fd_ = open_lock_file(paths, create);
}
// This body runs before guard_ is destroyed, so the flock is released first and the mutex last,
// the reverse of the order in which they were taken.
FileLockGuard::~FileLockGuard() { close_lock_file(fd_); }

FolderFlock::FolderFlock(const Paths& paths, bool create) : fd_(open_lock_file(paths, create)) {}
FolderFlock::~FolderFlock() { close_lock_file(fd_); }

std::string random_report_id() {
    // 16 random bytes become an id of 32 hexadecimal digits.
    std::array<std::uint8_t, 16> bytes;
    nostr::os_random(bytes);
    return hex_encode(bytes);
}

// ---------------------------------------------------------------- key file

namespace key {

std::string encode(const nostr::Bytes32& secret) {
    std::string out = "{\"secret_hex\":\"";
    out += hex_encode(secret);
    out += "\"}";
    return out;
}

namespace {

std::optional<nostr::Keys> parse(std::string_view text) {
    auto doc = strict_json::parse<nlohmann::json>(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    std::string hex;
    // Two digits make a byte, so 64 of them are the 32 bytes of a secret. Any other length is
    // refused before decoding.
    if (!read_string(*doc, "secret_hex", hex) || hex.size() != 64) return std::nullopt;
    auto bytes = hex_decode(hex);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    nostr::Bytes32 secret;
    std::copy(bytes->begin(), bytes->end(), secret.begin());
    auto keys = nostr::keys_from_secret(secret);
    std::fill(secret.begin(), secret.end(), 0);
    if (!keys) return std::nullopt;
    return *keys;
}

}  // namespace

// Returns the stored key when it parses and mints one otherwise. What was at the path is copied
// aside before a new key takes its place, and if that copy fails the call fails with the old file
// untouched.
Result<nostr::Keys> load_or_mint(const std::filesystem::path& path) {
    auto got = read_whole(path, MAX_KEY_FILE_BYTES);
    // A file we cannot read may still hold the key every reply is sealed to:
    // leave it for the player to mend rather than mint over it.
    if (got.got == Got::Unreadable) {
        log::get("morvatel_engine::native_mailbox")->warn("[mailbox] key file unreadable: {}", got.error);
        return fail("key file unreadable", got.error);
    }
    if (got.got == Got::Bytes) {
        if (auto keys = parse(got.bytes)) {
            struct stat st {};
            // The mask keeps the permission bits and drops the file type: a file with mode 0644 is
            // tightened to 0600, one already at 0600 is left alone.
            if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != 0600) {
                // Only an interrupted call is tried again. After any other failure the loop ends
                // and the key is used all the same.
                while (::chmod(path.c_str(), 0600) != 0 && errno == EINTR) {
                }
            }
            return *keys;
        }
    }
    if (auto dir = make_parent(path); !dir) return std::unexpected(dir.error());
    if (got.got != Got::Missing) {
        // Read again under the larger limit, since the first read may have stopped at the smaller
        // one. A 100 KiB file fails the first limit but fits this one and is copied; one of 20 MiB
        // fits neither, and no key is minted.
        auto old = read_whole(path, MAX_FILE_BYTES);
        if (old.got != Got::Bytes) return fail("write key", fmt::format("cannot keep the old key file: {}", old.error));
        if (auto kept = keep_copy(path, old.bytes, true); !kept)
            return fail("write key", fmt::format("cannot keep the old key file: {}", kept.error()));
    }
    nostr::Keys keys = nostr::generate_keys();
    std::string text = encode(keys.secret.bytes);
    auto written = nostr::write_secret_file(path, text);
    // Cleared before the result is looked at, so this copy of the secret is wiped on failure too.
    std::fill(text.begin(), text.end(), '\0');
    if (!written) return fail("write key", written.error());
    return keys;
}

}  // namespace key

// ---------------------------------------------------------------- outbox

namespace outbox {

namespace {

// One bad element rejects the whole file. Skipping it instead would drop that report at the next
// write without a copy being kept.
std::optional<std::vector<QueuedReport>> parse(std::string_view text) {
    auto doc = strict_json::parse<nlohmann::json>(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<QueuedReport> out;
    out.reserve(doc->size());
    for (const auto& item : *doc) {
        if (!item.is_object()) return std::nullopt;
        QueuedReport r;
        if (!read_string(item, "id", r.id) || !read_string(item, "kind", r.kind) ||
            !read_string(item, "body", r.body) || !read_optional_string(item, "persona_hex", r.persona_hex) ||
            !read_u64(item, "created_at", r.created_at) || !read_string(item, "status", r.status) ||
            !read_optional_string(item, "event_id", r.event_id))
            return std::nullopt;
        out.push_back(std::move(r));
    }
    return out;
}

// The outbox as this process last read or wrote it. A file whose bytes are
// still these is not parsed again, and a report is queued by appending to
// them: a long outbox would otherwise cost a frame's worth of parsing.
struct Memo {
    // Guards the fields below. Service takes the file lock first and this one inside it; the
    // opposite order elsewhere could deadlock.
    std::mutex mutex;
    // There is one memo for all outboxes, so the path is compared along with the bytes. Working on
    // a second outbox replaces the first one's entry and costs a parse later.
    std::filesystem::path path;
    std::string bytes;
    std::vector<QueuedReport> reports;
    bool compact = false;  // bytes are exactly encode(reports), so appending keeps the form
};

Memo& memo() {
    static auto* m = new Memo;  // lives as long as the detached worker
    return *m;
}

void remember(Memo& m, const std::filesystem::path& path, std::string bytes, std::vector<QueuedReport> reports,
              bool compact) {
    m.path = path;
    m.bytes = std::move(bytes);
    m.reports = std::move(reports);
    m.compact = compact;
}

// Under the memo's mutex: the reports of a file read whole, or nothing when
// it does not parse. Remembers what parsed.
const std::vector<QueuedReport>* recall_or_parse(Memo& m, const std::filesystem::path& path, std::string bytes) {
    // Comparing the full bytes also notices a change made by another process. The pointer returned
    // leads into the memo and holds only while the mutex is held and nothing new is remembered.
    if (m.path == path && m.bytes == bytes) return &m.reports;
    auto list = parse(bytes);
    if (!list) return nullptr;
    // A file with extra spaces or members parses but does not match its own encoding, so the next
    // enqueue rewrites it whole instead of appending.
    const bool compact = encode(*list) == bytes;
    remember(m, path, std::move(bytes), std::move(*list), compact);
    return &m.reports;
}

// Under the memo's mutex.
Status write_and_remember(Memo& m, const std::filesystem::path& path, std::string text,
                          std::vector<QueuedReport> reports, bool keep_bad, bool sync_now) {
    if (auto dir = make_parent(path); !dir) return dir;
    if (keep_bad)
        if (auto kept = keep_bad_copy(path, "write outbox"); !kept) return kept;
    // The unsynced form leaves the new bytes to be flushed by a later outbox::sync.
    auto w = sync_now ? write_file_atomic(path, text) : replace_file_unsynced(path, text);
    if (!w) return fail("write outbox", w.error());
    // Done only after the write succeeded, so a failed write leaves the memo as it was. The text
    // must be encode(reports), because it is marked compact here.
    remember(m, path, std::move(text), std::move(reports), true);
    return {};
}

}  // namespace

Loaded load_checked(const std::filesystem::path& path) {
    auto got = set_aside_if_too_large(path, read_whole(path, MAX_FILE_BYTES));
    if (got.got == Got::Missing) return {};
    if (got.got != Got::Bytes) return {{}, true};
    auto& m = memo();
    std::lock_guard lock(m.mutex);
    const auto* list = recall_or_parse(m, path, std::move(got.bytes));
    if (!list) return {{}, true};
    // A copy is returned, since the memo's own list may change once the mutex is released.
    return {*list, false};
}

// Drops the damaged mark, so it suits callers that only read; one that writes back needs
// load_checked.
std::vector<QueuedReport> load(const std::filesystem::path& path) { return load_checked(path).reports; }

// Writes a fixed member order without spaces. The compact check compares files with this exact
// form, so a change to it makes existing outboxes take the slower path until they are next written
// whole.
std::string encode(const std::vector<QueuedReport>& reports) {
    std::string out = "[";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        if (i) out.push_back(',');
        out += "{\"id\":";
        nostr::append_json_string(out, r.id);
        out += ",\"kind\":";
        nostr::append_json_string(out, r.kind);
        out += ",\"body\":";
        nostr::append_json_string(out, r.body);
        out += ",\"persona_hex\":";
        append_optional(out, r.persona_hex);
        out += ",\"created_at\":";
        out += std::to_string(r.created_at);
        out += ",\"status\":";
        nostr::append_json_string(out, r.status);
        out += ",\"event_id\":";
        append_optional(out, r.event_id);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

Status save(const std::filesystem::path& path, const std::vector<QueuedReport>& reports, bool keep_bad) {
    auto& m = memo();
    std::lock_guard lock(m.mutex);
    return write_and_remember(m, path, encode(reports), reports, keep_bad, true);
}

std::vector<QueuedReport> queued(const std::filesystem::path& path) {
    auto all = load(path);
    std::vector<QueuedReport> out;
    for (auto& r : all)
        if (r.status == "queued") out.push_back(std::move(r));
    // Oldest first, with file order kept within the same second: times 10, 12, 10 come out as
    // first, third, second.
    std::stable_sort(out.begin(), out.end(),
                     [](const QueuedReport& a, const QueuedReport& b) { return a.created_at < b.created_at; });
    return out;
}

// Has two ways to store the report: appending to the remembered bytes when they are compact and no
// sync is asked for, or encoding the whole list again. Both end with the memo matching the file
// just written.
Result<QueuedReport> enqueue(const std::filesystem::path& path, std::string_view kind, std::string_view body,
                             const std::optional<std::string>& persona_hex, bool sync_now) {
    QueuedReport r{.id = random_report_id(), .kind = std::string(kind), .body = std::string(body),
                   .persona_hex = persona_hex, .created_at = now_seconds()};
    auto& m = memo();
    std::lock_guard lock(m.mutex);
    auto got = set_aside_if_too_large(path, read_whole(path, MAX_FILE_BYTES));
    // Something is there but could not be read, so the write below has to keep a copy first or
    // fail.
    bool damaged = got.got != Got::Missing && got.got != Got::Bytes;
    std::vector<QueuedReport> reports;
    if (got.got == Got::Bytes) {
        if (!recall_or_parse(m, path, std::move(got.bytes))) {
            damaged = true;
        } else if (m.compact && !sync_now) {
            // The same bytes with one more element before the closing bracket,
            // written from the memo as it stands: no copy of the whole file.
            std::string one = encode({r});
            // The encoding of one report is "[{r}]", and leaving out its first character gives
            // "{r}]". After "[{a}]" the head is "[{a}" and the tail ",{r}]", together "[{a},{r}]".
            // After "[]" no comma is needed, and the result is "[{r}]".
            std::string tail = m.reports.empty() ? std::string() : std::string(",");
            tail.append(one, 1, std::string::npos);
            const std::string_view head(m.bytes.data(), m.bytes.size() - 1);
            if (auto w = replace_file_unsynced(path, head, tail); !w) return fail("write outbox", w.error());
            // The memo gets the same edit as the file, and only after the replacement succeeded;
            // otherwise the next comparison would not match and the file would be parsed again.
            m.bytes.pop_back();
            m.bytes += tail;
            m.reports.push_back(r);
            return r;
        } else {
            reports = m.reports;
        }
    }
    reports.push_back(r);
    std::string text = encode(reports);
    if (auto s = write_and_remember(m, path, std::move(text), std::move(reports), damaged, sync_now); !s)
        return std::unexpected(s.error());
    return r;
}

Status sync(const std::filesystem::path& path) { return sync_file(path); }

// The memo's mutex is released between the load and the save, so the caller's file lock is what
// keeps another writer out. An id that is not found still leads to a rewrite with the list
// unchanged.
Status mark_sent(const std::filesystem::path& path, std::string_view id, std::string_view event_id) {
    auto loaded = load_checked(path);
    for (auto& r : loaded.reports)
        if (r.id == id) {
            r.status = "sent";
            r.event_id = std::string(event_id);
        }
    return save(path, loaded.reports, loaded.damaged);
}

}  // namespace outbox

// ---------------------------------------------------------------- inbox

namespace inbox {

namespace {

std::optional<Doc> parse(std::string_view text) {
    auto doc = strict_json::parse<nlohmann::json>(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    Doc out;
    // The watermark and the entries are both required; a file that lacks either counts as damaged,
    // not as empty.
    if (!read_u64(*doc, "watermark", out.watermark)) return std::nullopt;
    auto* entries = member(*doc, "entries");
    if (!entries || !entries->is_array()) return std::nullopt;
    out.entries.reserve(entries->size());
    for (const auto& item : *entries) {
        if (!item.is_object()) return std::nullopt;
        InboxEntry e;
        auto* read = member(item, "read");
        if (!read_string(item, "id", e.id) || !read_string(item, "body", e.body) ||
            !read_optional_string(item, "report_id", e.report_id) || !read_u64(item, "ts", e.ts) || !read ||
            !read->is_boolean())
            return std::nullopt;
        e.read = read->get<bool>();
        out.entries.push_back(std::move(e));
    }
    return out;
}

}  // namespace

Loaded load_checked(const std::filesystem::path& path) {
    auto got = set_aside_if_too_large(path, read_whole(path, MAX_FILE_BYTES));
    if (got.got == Got::Missing) return {};
    // The contents are empty here, and the true mark tells the caller that this is not an empty
    // inbox, so a save must keep the old file first.
    if (got.got != Got::Bytes) return {{}, true};
    auto doc = parse(got.bytes);
    if (!doc) return {{}, true};
    return {std::move(*doc), false};
}

Doc load(const std::filesystem::path& path) { return load_checked(path).doc; }

// Written by hand in a fixed order, with the same member names that parse requires.
std::string encode(const Doc& doc) {
    std::string out = "{\"watermark\":";
    out += std::to_string(doc.watermark);
    out += ",\"entries\":[";
    for (std::size_t i = 0; i < doc.entries.size(); ++i) {
        const auto& e = doc.entries[i];
        if (i) out.push_back(',');
        out += "{\"id\":";
        nostr::append_json_string(out, e.id);
        out += ",\"body\":";
        nostr::append_json_string(out, e.body);
        out += ",\"report_id\":";
        append_optional(out, e.report_id);
        out += ",\"ts\":";
        out += std::to_string(e.ts);
        out += e.read ? ",\"read\":true}" : ",\"read\":false}";
    }
    out += "]}";
    return out;
}

Status save(const std::filesystem::path& path, const Doc& doc, bool keep_bad) {
    return write_whole(path, encode(doc), keep_bad, "write inbox");
}

Result<std::size_t> insert_all(const std::filesystem::path& path, const std::vector<NewReply>& replies) {
    auto loaded = load_checked(path);
    std::set<std::string> known;
    for (const auto& e : loaded.doc.entries) known.insert(e.id);
    std::size_t added = 0;
    for (const auto& r : replies) {
        // The set holds the stored ids and those added in this call, so repeats within one batch
        // are dropped too: with a stored, the replies a, b, b add one entry.
        if (!known.insert(r.id).second) continue;
        loaded.doc.entries.push_back({r.id, r.body, r.report_id, r.ts, false});
        ++added;
    }
    // With nothing new the file is not written, and a damaged one stays where it is.
    if (added == 0) return added;
    if (auto s = save(path, loaded.doc, loaded.damaged); !s) return std::unexpected(s.error());
    return added;
}

// A file that is missing or does not parse counts as having no unread replies.
std::uint64_t unread_count(const std::filesystem::path& path) {
    auto doc = load(path);
    return static_cast<std::uint64_t>(
        std::count_if(doc.entries.begin(), doc.entries.end(), [](const InboxEntry& e) { return !e.read; }));
}

// Writes the file even when nothing was unread, so callers check first whether there is anything
// to mark.
Status mark_all_read(const std::filesystem::path& path) {
    auto loaded = load_checked(path);
    for (auto& e : loaded.doc.entries) e.read = true;
    return save(path, loaded.doc, loaded.damaged);
}

std::uint64_t watermark(const std::filesystem::path& path) { return load(path).watermark; }

Status set_watermark(const std::filesystem::path& path, std::uint64_t value) {
    auto loaded = load_checked(path);
    // The value is stored as given, without comparing it with the old one; the entries go back as
    // they were loaded.
    loaded.doc.watermark = value;
    return save(path, loaded.doc, loaded.damaged);
}

}  // namespace inbox

}  // namespace morvatel::native_mailbox
