// Background threads for heavy, self-contained jobs (column generation, meshing,
// file flushes). Jobs get copies of what they work on and hand results back over
// a channel; they never touch the live world. Results must not depend on which
// thread ran a job or when it finished: callers merge in an order of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvatel {

// What a pool's jobs are worth once it closes. Finish: every queued job still
// runs (a file flush). Disposable: a job only makes something to show (a
// picture), so the queue is dropped at the close, a running job may stop
// there, and a job may step aside to run again later, from its start.
enum class PoolJobs { Finish, Disposable };

// Thrown by a job on a disposable pool's thread that cannot go on yet (no room
// in a budget), or whose pool is closing: its thread takes the next job, and
// the job runs again, ahead of the queue, after the next wake_waiting_jobs().
// At the close it is dropped.
struct JobSetAside {};

class WorkerPool {
public:
    // threads == 0 runs every job on the caller, inside submit: the synchronous
    // path, kept for tests and for comparison.
    explicit WorkerPool(unsigned threads, PoolJobs jobs = PoolJobs::Finish);
    ~WorkerPool();  // Finish: runs the jobs already queued; Disposable: drops them. Then joins.
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    void submit(std::function<void()> job);
    // Runs fn(0) … fn(n-1) on the pool and the caller; returns when all are done.
    // A pool with Finish jobs only: a disposable pool may drop the helpers.
    void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn);
    std::size_t jobs_set_aside();

    // On a disposable pool's thread: the running job may throw JobSetAside.
    static bool job_may_step_aside();
    // On a disposable pool's thread while the pool closes: no one will take
    // the running job's result.
    static bool job_abandoned();

private:
    friend void wake_waiting_jobs();
    void run();

    const PoolJobs kind_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> set_aside_;
    std::uint64_t wakes_ = 0;  // calls of wake_waiting_jobs() seen
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

// Every disposable pool's set-aside jobs go back to the front of its queue:
// what they waited for may have come.
void wake_waiting_jobs();

// MORVATEL_WORKERS when set to a number (0 allowed), else cores - 1, at least 1.
unsigned configured_worker_count();

// The program's one pool, made on first use with configured_worker_count().
WorkerPool& program_worker_pool();

}  // namespace morvatel
