// Writes save snapshots on a worker thread of its own, so that a save of a
// large world does not stall the tick that asked for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/error.hpp"
#include "save/save.hpp"

namespace morvatel::save {

class SaveWriter {
public:
    using WriteFn = std::function<Status(const SaveSnapshot&)>;
    // Tests hand in their own write step.
    explicit SaveWriter(WriteFn write = write_save_snapshot);
    // Writes what is in flight and waiting, then stops the worker.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Hands the snapshot to the worker and returns at once. One save is
    // written at a time; a snapshot of a folder that already has one waiting
    // replaces it, written as a main save if either of the two was one, so a
    // requested save is never lost and the newest state is written.
    void submit(SaveSnapshot snap);
    // Blocks until nothing is in flight or waiting; the result of the last
    // write (success when nothing was ever written).
    Status wait();
    // The result of the newest write finished since the last poll or wait,
    // without blocking.
    std::optional<Status> poll();
    bool idle() const;
    // Snapshots replaced by newer ones before they were written.
    std::uint64_t superseded() const;

private:
    void run();

    WriteFn write_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<SaveSnapshot> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    std::optional<Status> unseen_;
    Status last_;
    std::uint64_t superseded_ = 0;
    std::thread worker_;
};

}  // namespace morvatel::save
