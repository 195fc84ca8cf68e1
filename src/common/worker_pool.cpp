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

// The disposable pools with threads, for wake_waiting_jobs(). Never
// destroyed: a pool made late in a static's life may close after it.
struct DisposablePools {
    std::mutex mutex;
    std::vector<WorkerPool*> pools;
};

DisposablePools& disposable_pools() {
    static auto* pools = new DisposablePools;
    return *pools;
}

// Set on a disposable pool's threads: whether that pool is closing.
thread_local const std::atomic<bool>* closing_here = nullptr;

}  // namespace

WorkerPool::WorkerPool(unsigned threads, PoolJobs jobs) : kind_(jobs) {
    if (threads > 0 && !forked_since_pools()) pools_pid.store(::getpid(), std::memory_order_relaxed);
    else threads = 0;
    if (threads > 0 && kind_ == PoolJobs::Disposable) {
        std::lock_guard lock(disposable_pools().mutex);
        disposable_pools().pools.push_back(this);
    }
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            // A worker woken with a job waits for a free core rather than
            // taking the one its waker (a tick, a frame) is running on.
            sched_param none{};
            (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none);
            if (kind_ == PoolJobs::Disposable) closing_here = &stopping_;
            run();
        });
}

WorkerPool::~WorkerPool() {
    if (forked_since_pools()) {
        // Threads of the parent: nothing here to join or detach.
        (void)new std::vector<std::thread>(std::move(threads_));
        return;
    }
    if (kind_ == PoolJobs::Disposable && !threads_.empty()) {
        std::lock_guard lock(disposable_pools().mutex);
        std::erase(disposable_pools().pools, this);
    }
    std::deque<std::function<void()>> dropped, dropped_aside;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (kind_ == PoolJobs::Disposable) {
            dropped.swap(jobs_);
            dropped_aside.swap(set_aside_);
        }
    }
    wake_.notify_all();
    // Their receivers learn now that nothing will come.
    dropped.clear();
    dropped_aside.clear();
    for (auto& t : threads_) t.join();
}

bool WorkerPool::job_may_step_aside() { return closing_here != nullptr; }

bool WorkerPool::job_abandoned() { return closing_here && closing_here->load(std::memory_order_relaxed); }

std::size_t WorkerPool::jobs_set_aside() {
    std::lock_guard lock(mutex_);
    return set_aside_.size();
}

void wake_waiting_jobs() {
    // A forked child's pools, and their locks, are the parent's.
    if (forked_since_pools()) return;
    DisposablePools& all = disposable_pools();
    std::lock_guard registry(all.mutex);
    for (WorkerPool* pool : all.pools) {
        bool woke = false;
        {
            std::lock_guard lock(pool->mutex_);
            ++pool->wakes_;
            woke = !pool->set_aside_.empty();
            // In the order they stepped aside, ahead of everything queued.
            pool->jobs_.insert(pool->jobs_.begin(), std::make_move_iterator(pool->set_aside_.begin()),
                               std::make_move_iterator(pool->set_aside_.end()));
            pool->set_aside_.clear();
        }
        if (woke) pool->wake_.notify_all();
    }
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
        std::uint64_t wakes_seen = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            wakes_seen = wakes_;
        }
        if (kind_ == PoolJobs::Finish) {
            job();
            continue;
        }
        try {
            job();
        } catch (const JobSetAside&) {
            std::unique_lock lock(mutex_);
            if (stopping_) {
                lock.unlock();
                continue;  // dropped with the rest
            }
            // A wake since the job began may have been the one it waits for.
            if (wakes_ != wakes_seen) jobs_.push_front(std::move(job));
            else set_aside_.push_back(std::move(job));
        }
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
