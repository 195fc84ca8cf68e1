/*
 * Queues reports in an outbox file and lets one detached worker thread carry them on in flush
 * cycles, which are handed the publish and fetch callbacks. Shared is owned by both the Service
 * and the worker, so it lasts until the later of the two lets go. Queuing a report raises wakes,
 * which starts a cycle; notices from a cycle wait in arrivals until take_arrivals collects them.
 * The Service methods read and write the files under FileLockGuard, while wake_mutex covers the
 * counters and stop flags. The free functions at the end forward to a single Service, which init
 * has to make first.
 */
#include "mailbox/service.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <shared_mutex>
#include <thread>

#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "mailbox/flush.hpp"
#include "mailbox/store.hpp"

#ifndef MORVATEL_MAKERS_KEY_DEFAULT
// A build can define its own value; a MORVATEL_MAKERS_KEY entry in the process settings still wins
// over it at run time.
#define MORVATEL_MAKERS_KEY_DEFAULT ""
#endif

namespace morvatel::native_mailbox {
namespace {

auto service_log() { return log::get("morvatel_engine::native_mailbox"); }

}  // namespace

struct Service::Shared {
    // The paths, options and key_usable are set before the worker starts and do not change
    // afterwards, so both threads read them without a lock.
    Paths paths;
    ServiceOptions options;
    bool key_usable = false;

    PoisonMutex arrivals_lock;
    std::vector<std::string> arrivals;

    mutable std::mutex wake_mutex;
    mutable std::condition_variable wake_cv;
    // A count and not a flag: two reports queued during one cycle leave 2 here and give two
    // further cycles. Guarded by wake_mutex, like stop, worker_done and cycles.
    std::uint64_t wakes = 0;
    bool stop = false;
    bool worker_done = false;
    std::uint64_t cycles = 0;
    // Atomic because enqueue_and_flush and worker_running read it without wake_mutex.
    std::atomic<bool> running{false};

    // Set when a report was swapped into the outbox without waiting for the
    // disk; the worker flushes it at the start of its next cycle.
    std::atomic<bool> outbox_unsynced{false};

    void sync_outbox() {
        // The flag is cleared before the sync, not after it, so a report swapped in meanwhile sets
        // it again and gets a sync of its own.
        if (!outbox_unsynced.exchange(false)) return;
        if (auto s = outbox::sync(paths.outbox); !s) service_log()->warn("[mailbox] {}", s.error());
    }

    void run_cycle() {
        sync_outbox();
        std::vector<std::string> notices;
        // An exception that left the thread's function would end the process, so a failed flush is
        // logged and the worker lives on.
        try {
            notices = flush_once(paths, options.makers_key, options.publish, options.fetch);
        } catch (const std::exception& e) {
            service_log()->warn("[mailbox] flush cycle failed: {}", e.what());
        }
        if (!notices.empty()) {
            auto guard = arrivals_lock.lock();
            if (guard.poisoned())
                service_log()->warn("[mailbox] arrivals lock poisoned, dropping {} new arrival(s)", notices.size());
            else
                arrivals.insert(arrivals.end(), notices.begin(), notices.end());
        }
        // Counted after the arrivals are stored, so whoever sees the new count can already take
        // what this cycle brought. A cycle whose flush threw counts too.
        std::lock_guard lock(wake_mutex);
        ++cycles;
        wake_cv.notify_all();
    }

    void work() {
        {
            // Read the outbox once here so that the first report the player
            // queues on the main thread appends instead of parsing it all.
            FileLockGuard lock(paths, false);
            // The list itself is not wanted; loading it fills the outbox memo that a later enqueue
            // appends to.
            if (!lock.poisoned()) (void)outbox::load(paths.outbox);
        }
        // The first cycle runs at once, so reports left from an earlier run need not wait for a
        // wake or for idle_cycle.
        run_cycle();
        for (;;) {
            {
                std::unique_lock lock(wake_mutex);
                // The condition is tested before sleeping, so a wake raised during the last cycle
                // is not lost. When idle_cycle passes with wakes still 0, the loop goes on to a
                // cycle all the same.
                wake_cv.wait_for(lock, options.idle_cycle, [&] { return wakes > 0 || stop; });
                // Stop comes before pending wakes: with wakes at 2 the loop still ends here, and
                // those reports stay in the outbox file.
                if (stop) break;
                // Every wake is one more cycle: a report queued during a cycle is sent by the next.
                if (wakes > 0) --wakes;
            }
            run_cycle();
        }
        // A report may have been swapped in since the last cycle began. The sync comes before
        // worker_done, so nobody is told the worker has finished while it is still to be done.
        sync_outbox();
        // Both flags change under wake_mutex, so a thread that saw running as true and then waits
        // cannot miss the notification.
        std::lock_guard lock(wake_mutex);
        worker_done = true;
        running = false;
        wake_cv.notify_all();
    }
};

Service::Service(Paths paths, ServiceOptions options) : shared_(std::make_shared<Shared>()) {
    shared_->paths = std::move(paths);
    shared_->options = std::move(options);
    shared_->key_usable = decode_makers_key(shared_->options.makers_key).has_value();
    if (!shared_->options.start_worker) return;
    try {
        // Set before the thread exists: the worker clears it when it ends, and a later store here
        // could overwrite that.
        shared_->running = true;
        // The thread holds its own reference to Shared and no pointer to the Service, so it may
        // outlive the Service.
        std::thread([shared = shared_] { shared->work(); }).detach();
    } catch (const std::system_error& e) {
        shared_->running = false;
        service_log()->warn("[mailbox] worker could not start: {}; reports stay queued", e.what());
    }
}

Service::~Service() {
    std::unique_lock lock(shared_->wake_mutex);
    shared_->stop = true;
    shared_->wake_cv.notify_all();
    // There is no time limit, so a cycle under way is waited out. Without a worker nothing would
    // ever set worker_done, hence the check of running.
    if (shared_->running) shared_->wake_cv.wait(lock, [&] { return shared_->worker_done; });
}

bool Service::stop_worker(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->wake_mutex);
    shared_->stop = true;
    shared_->wake_cv.notify_all();
    // On a timeout stop stays set, so the worker still ends after its current cycle, and a later
    // call can wait for it again.
    return !shared_->running || shared_->wake_cv.wait_for(lock, timeout, [&] { return shared_->worker_done; });
}

// Sends nothing itself: it stores the report, then wakes the worker. A failure to store returns
// before any wake is raised.
Result<Enqueued> Service::enqueue_and_flush(std::string_view kind, std::string_view body,
                                            const std::optional<std::string>& persona) {
    Enqueued out;
    // A running worker flushes the file to disk on its own thread.
    const bool worker = shared_->running;
    {
        FileLockGuard lock(shared_->paths, true);
        if (lock.poisoned()) return fail("mailbox file lock poisoned");
        auto stored = outbox::enqueue(shared_->paths.outbox, kind, body, persona, !worker);
        if (!stored) return std::unexpected(stored.error());
        out.report = std::move(*stored);
        if (worker) shared_->outbox_unsynced = true;
    }
    out.worker_running = worker;
    out.makers_key_set = shared_->key_usable;
    // A missing key outweighs the worker's state: with no usable key the answer is KeptHere even
    // while the worker runs.
    out.delivery = !out.makers_key_set ? Delivery::KeptHere
                   : !out.worker_running ? Delivery::NextStart
                                         : Delivery::Sending;
    // The worker is woken for KeptHere as well, because its cycle starts by syncing the outbox
    // that was just swapped in.
    if (out.worker_running) {
        std::lock_guard lock(shared_->wake_mutex);
        ++shared_->wakes;
        shared_->wake_cv.notify_all();
    }
    return out;
}

std::vector<InboxEntry> Service::list_and_mark_read() {
    FileLockGuard lock(shared_->paths, false);
    if (lock.poisoned()) return {};
    // Loaded before the marking, so the caller still sees which entries were unread until now.
    auto entries = inbox::load(shared_->paths.inbox).entries;
    std::stable_sort(entries.begin(), entries.end(), [](const InboxEntry& a, const InboxEntry& b) { return a.ts > b.ts; });
    // The list is also empty for a file that is missing or does not parse, and the check keeps
    // such a file from being rewritten here.
    if (!entries.empty()) (void)inbox::mark_all_read(shared_->paths.inbox);
    return entries;
}

std::vector<std::string> Service::take_arrivals() {
    auto guard = shared_->arrivals_lock.lock();
    if (guard.poisoned()) return {};
    // Leaves an empty list behind, so each arrival is handed out once.
    return std::exchange(shared_->arrivals, {});
}

std::uint64_t Service::unread_count() {
    FileLockGuard lock(shared_->paths, false);
    if (lock.poisoned()) return 0;
    return inbox::unread_count(shared_->paths.inbox);
}

MailboxView Service::view() {
    MailboxView v;
    v.makers_key_set = shared_->key_usable;
    FileLockGuard lock(shared_->paths, false);
    if (lock.poisoned()) return v;
    v.reports = outbox::load(shared_->paths.outbox);
    // Reversing first makes the stable sort put the later of two equal times on top: a at 10, b at
    // 10 and c at 9 come out as b, a, c.
    std::reverse(v.reports.begin(), v.reports.end());
    std::stable_sort(v.reports.begin(), v.reports.end(),
                     [](const QueuedReport& a, const QueuedReport& b) { return a.created_at > b.created_at; });
    v.replies = inbox::load(shared_->paths.inbox).entries;
    std::reverse(v.replies.begin(), v.replies.end());
    std::stable_sort(v.replies.begin(), v.replies.end(), [](const InboxEntry& a, const InboxEntry& b) { return a.ts > b.ts; });
    return v;
}

bool Service::worker_running() const { return shared_->running; }

std::uint64_t Service::cycles_finished() const {
    std::lock_guard lock(shared_->wake_mutex);
    return shared_->cycles;
}

bool Service::wait_for_cycles(std::uint64_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->wake_mutex);
    // Cycles finished before the call count as well; to wait for a further one, pass
    // cycles_finished() + 1.
    return shared_->wake_cv.wait_for(lock, timeout, [&] { return shared_->cycles >= n; });
}

const Paths& Service::paths() const { return shared_->paths; }

// ---------------------------------------------------------------- the process's service

namespace {

// Only init takes the lock exclusively; the other functions share it, so they can run side by side
// and rely on the Service's own locks.
struct Global {
    std::shared_mutex lock;
    std::atomic<bool> poisoned{false};
    Service* service = nullptr;  // never destroyed: the detached worker may outlive main
};

Global& global() {
    static auto* g = new Global;
    return *g;
}

}  // namespace

Paths Paths::under(const std::filesystem::path& base_dir) {
    return {base_dir / "mailbox_key.json", base_dir / "mailbox_outbox.json", base_dir / "mailbox_inbox.json",
            base_dir / "mailbox.lock"};
}

std::string_view confirmation_line(Delivery delivery) {
    switch (delivery) {
        case Delivery::Sending: return "Queued — sending to the makers.";
        case Delivery::KeptHere: return "Queued on this computer — this build has no makers' mailbox to send it to.";
        case Delivery::NextStart: return "Queued — it will be sent the next time the game starts.";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

const std::string& makers_key_text() {
    // Settled on the first call; a change to the settings after that is not seen. An entry that is
    // present wins whatever its text.
    static const std::string text = [] {
        const auto& vars = process_settings().variables;
        if (auto it = vars.find("MORVATEL_MAKERS_KEY"); it != vars.end()) return it->second;
        return std::string(MORVATEL_MAKERS_KEY_DEFAULT);
    }();
    return text;
}

bool makers_key_usable() { return decode_makers_key(makers_key_text()).has_value(); }

void init(const std::filesystem::path& base_dir) {
    auto& g = global();
    std::unique_lock lock(g.lock);
    if (g.poisoned) {
        service_log()->warn("[mailbox] service lock poisoned, skipping init");
        return;
    }
    // The first folder stays: a later call with another base_dir changes nothing.
    if (g.service) return;
    (void)service_log();
    const std::string& key = makers_key_text();
    if (!key.empty() && !makers_key_usable())
        service_log()->warn("[mailbox] MORVATEL_MAKERS_KEY is not 64 hexadecimal digits; reports stay on this computer");
    try {
        std::string url = default_relay();
        g.service = new Service(Paths::under(base_dir),
                                ServiceOptions{.makers_key = key,
                                               .publish = relay_publisher(url),
                                               .fetch = relay_fetcher(url)});
        // The worker must be done with files and the log before the log goes
        // away at exit; the log exists by now, so this runs first.
        std::atexit([] {
            auto& g = global();
            std::shared_lock lock(g.lock);
            if (g.service && !g.service->stop_worker(std::chrono::seconds(3)))
                service_log()->warn("[mailbox] worker still busy at exit");
        });
    } catch (...) {
        // From here on init returns early and the free functions give an error or an empty result.
        g.poisoned = true;  // an exception left while the lock was held for writing
        throw;
    }
}

Result<Enqueued> enqueue_and_flush(std::string_view kind, std::string_view body,
                                   const std::optional<std::string>& persona) {
    auto& g = global();
    std::shared_lock lock(g.lock);
    if (g.poisoned) return fail("mailbox service lock poisoned");
    if (!g.service) return fail("mailbox service not initialised");
    return g.service->enqueue_and_flush(kind, body, persona);
}

std::vector<InboxEntry> list_and_mark_read() {
    auto& g = global();
    std::shared_lock lock(g.lock);
    if (g.poisoned || !g.service) return {};
    return g.service->list_and_mark_read();
}

std::vector<std::string> take_arrivals() {
    auto& g = global();
    std::shared_lock lock(g.lock);
    if (g.poisoned || !g.service) return {};
    return g.service->take_arrivals();
}

std::uint64_t unread_count() {
    auto& g = global();
    std::shared_lock lock(g.lock);
    if (g.poisoned || !g.service) return 0;
    return g.service->unread_count();
}

MailboxView view() {
    auto& g = global();
    std::shared_lock lock(g.lock);
    MailboxView v;
    if (g.poisoned || !g.service) {
        // Without a service the key is checked directly, so the view still tells whether one is
        // set.
        v.makers_key_set = makers_key_usable();
        return v;
    }
    return g.service->view();
}

}  // namespace morvatel::native_mailbox
