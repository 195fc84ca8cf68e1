// The mailbox's files and the locks around them. The outbox and inbox calls
// take no lock themselves: callers hold a FileLockGuard from load to save.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "mailbox/mailbox.hpp"
#include "nostr/keys.hpp"

namespace morvatel::native_mailbox {

// A mutex that remembers, for the rest of the process, that an exception
// left while it was held. Taking it still works; the guard reports the mark.
class PoisonMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonMutex& m) : m_(&m), exceptions_(std::uncaught_exceptions()) { m_->mutex_.lock(); }
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
            m_->mutex_.unlock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool poisoned() const { return m_->poisoned_; }

    private:
        PoisonMutex* m_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }
    bool poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

// The one process-wide lock over the outbox and inbox.
PoisonMutex& file_lock();

// FILE_LOCK plus an advisory flock on the folder's mailbox.lock, so a game and
// a server sharing one folder do not lose each other's writes. `create` makes
// the folder first (for writes); without it a missing folder takes no flock.
class FileLockGuard {
public:
    FileLockGuard(const Paths& paths, bool create);
    ~FileLockGuard();
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;
    bool poisoned() const { return guard_.poisoned(); }

private:
    PoisonMutex::Guard guard_;
    int fd_ = -1;
};

// The flock alone, for minting the key outside FILE_LOCK.
class FolderFlock {
public:
    FolderFlock(const Paths& paths, bool create);
    ~FolderFlock();
    FolderFlock(const FolderFlock&) = delete;
    FolderFlock& operator=(const FolderFlock&) = delete;

private:
    int fd_ = -1;
};

std::string random_report_id();

namespace key {
// The stored key, or a fresh one written 0600. A file that cannot be read at
// all is left alone; one that reads but holds no usable key is kept as .bad.
Result<nostr::Keys> load_or_mint(const std::filesystem::path& path);
std::string encode(const nostr::Bytes32& secret);
}  // namespace key

namespace outbox {
struct Loaded {
    std::vector<QueuedReport> reports;
    bool damaged = false;  // present but not usable: kept as .bad before a save replaces it
};
Loaded load_checked(const std::filesystem::path& path);
std::vector<QueuedReport> load(const std::filesystem::path& path);
std::string encode(const std::vector<QueuedReport>& reports);
Status save(const std::filesystem::path& path, const std::vector<QueuedReport>& reports, bool keep_bad = false);
std::vector<QueuedReport> queued(const std::filesystem::path& path);
// Appends one report. With `sync_now` false the file is swapped whole but
// not yet flushed to disk: the caller runs sync() soon after, off its thread.
Result<QueuedReport> enqueue(const std::filesystem::path& path, std::string_view kind, std::string_view body,
                             const std::optional<std::string>& persona_hex, bool sync_now = true);
Status sync(const std::filesystem::path& path);
Status mark_sent(const std::filesystem::path& path, std::string_view id, std::string_view event_id);
}  // namespace outbox

namespace inbox {
struct Doc {
    std::uint64_t watermark = 0;
    std::vector<InboxEntry> entries;
    bool operator==(const Doc&) const = default;
};
struct Loaded {
    Doc doc;
    bool damaged = false;
};
Loaded load_checked(const std::filesystem::path& path);
Doc load(const std::filesystem::path& path);
std::string encode(const Doc& doc);
Status save(const std::filesystem::path& path, const Doc& doc, bool keep_bad = false);
struct NewReply {
    std::string id;
    std::string body;
    std::optional<std::string> report_id;
    std::uint64_t ts = 0;
};
// The replies whose ids are not stored yet, in order; gives how many were added.
Result<std::size_t> insert_all(const std::filesystem::path& path, const std::vector<NewReply>& replies);
std::uint64_t unread_count(const std::filesystem::path& path);
Status mark_all_read(const std::filesystem::path& path);
std::uint64_t watermark(const std::filesystem::path& path);
Status set_watermark(const std::filesystem::path& path, std::uint64_t value);
}  // namespace inbox

}  // namespace morvatel::native_mailbox
