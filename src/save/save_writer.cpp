/*
 * Hands snapshots from callers to a single worker thread, which writes them one at a time. Both
 * sides share the queue, the flags and the results under mutex_; work_ wakes the worker and done_
 * wakes wait(). The lock is released during the write itself, so submit and poll do not wait for
 * it.
 */
#include "save/save_writer.hpp"

#include <algorithm>


namespace morvatel::save {

SaveWriter::SaveWriter(WriteFn write) : write_(std::move(write)), worker_([this] { run(); }) {}

SaveWriter::~SaveWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    worker_.join();
}

void SaveWriter::submit(SaveSnapshot snap) {
    std::optional<SaveSnapshot> replaced;  // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        // Only waiting snapshots are compared. One already being written has left the queue, so a
        // newer one for its folder queues behind it.
        auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const SaveSnapshot& w) { return w.folder == snap.folder; });
        if (same != waiting_.end()) {
            if (same->kind == SaveKind::Main) snap.kind = SaveKind::Main;
            replaced = std::move(*same);
            *same = std::move(snap);
            ++superseded_;
        } else {
            waiting_.push_back(std::move(snap));
        }
    }
    work_.notify_one();
}

Status SaveWriter::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !writing_ && waiting_.empty(); });
    // The caller gets this result here, so a later poll must not report it again.
    unseen_.reset();
    return last_;
}

std::optional<Status> SaveWriter::poll() {
    std::lock_guard lock(mutex_);
    return std::exchange(unseen_, std::nullopt);
}

bool SaveWriter::idle() const {
    std::lock_guard lock(mutex_);
    return !writing_ && waiting_.empty();
}

std::uint64_t SaveWriter::superseded() const {
    std::lock_guard lock(mutex_);
    return superseded_;
}

void SaveWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        // Stopping alone does not end the loop: snapshots still queued are written first, which
        // the destructor's join waits for.
        if (waiting_.empty()) return;  // stopping with nothing left
        SaveSnapshot snap = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();

        // The caller hears of a failure through poll or wait and says it once.
        Status result = write_(snap);
        snap = SaveSnapshot{};  // the chunk copies go before the lock is taken

        lock.lock();
        writing_ = false;
        last_ = result;
        unseen_ = std::move(result);
        if (waiting_.empty()) done_.notify_all();
    }
}

}  // namespace morvatel::save
