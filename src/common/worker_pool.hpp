// Background threads for heavy, self-contained jobs (column generation, meshing,
// file flushes). Jobs get copies of what they work on and hand results back over
// a channel; they never touch the live world. Results must not depend on which
// thread ran a job or when it finished: callers merge in an order of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvatel {

class WorkerPool {
public:
    // threads == 0 runs every job on the caller, inside submit: the synchronous
    // path, kept for tests and for comparison.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // finishes the jobs already queued, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    void submit(std::function<void()> job);
    // Runs fn(0) … fn(n-1) on the pool and the caller; returns when all are done.
    void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// MORVATEL_WORKERS when set to a number (0 allowed), else cores - 1, at least 1.
unsigned configured_worker_count();

// The program's one pool, made on first use with configured_worker_count().
WorkerPool& program_worker_pool();

}  // namespace morvatel
