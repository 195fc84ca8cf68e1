#include "common/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <charconv>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "common/process_settings.hpp"

namespace morvatel {

namespace {

// A child forked from a process with pools has none of their threads, and
// their locks and wake-ups may stand as the parent's threads left them at
// the fork: there every job runs on the caller and the pool's state is never
// touched.
std::atomic<pid_t> pools_pid{0};

bool forked_since_pools() {
    const pid_t owner = pools_pid.load(std::memory_order_relaxed);
    return owner != 0 && owner != ::getpid();
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
    if (threads > 0 && !forked_since_pools()) pools_pid.store(::getpid(), std::memory_order_relaxed);
    else threads = 0;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            // A worker woken with a job waits for a free core rather than
            // taking the one its waker (a tick, a frame) is running on.
            sched_param none{};
            (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none);
            run();
        });
}

WorkerPool::~WorkerPool() {
    if (forked_since_pools()) {
        // Threads of the parent: nothing here to join or detach.
        (void)new std::vector<std::thread>(std::move(threads_));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    if (threads_.empty() || forked_since_pools()) {
        job();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void WorkerPool::parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    if (threads_.empty() || n == 1 || forked_since_pools()) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    // Shared by the caller and the helpers it enlists; the caller waits for all.
    struct Batch {
        std::atomic<std::size_t> next{0};
        std::size_t done = 0;
        std::mutex mutex;
        std::condition_variable finished;
    };
    auto batch = std::make_shared<Batch>();
    auto work = [batch, n, &fn] {
        std::size_t ran = 0;
        for (std::size_t i; (i = batch->next.fetch_add(1)) < n; ++ran) fn(i);
        std::lock_guard lock(batch->mutex);
        batch->done += ran;
        if (batch->done == n) batch->finished.notify_all();
    };
    std::size_t helpers = std::min<std::size_t>(threads_.size(), n - 1);
    for (std::size_t h = 0; h < helpers; ++h) submit(work);
    work();
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done == n; });
}

unsigned configured_worker_count() {
    const auto& vars = process_settings().variables;
    if (auto it = vars.find("MORVATEL_WORKERS"); it != vars.end()) {
        unsigned n = 0;
        const std::string& v = it->second;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec == std::errc{} && end == v.data() + v.size() && n <= 256) return n;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? cores - 1 : 1;
}

WorkerPool& program_worker_pool() {
    static WorkerPool pool(configured_worker_count());
    return pool;
}

}  // namespace morvatel
