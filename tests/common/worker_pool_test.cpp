#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "common/picture_pool.hpp"

namespace morvatel {

TEST(WorkerPool, ParallelForVisitsEachIndexOnceForAnyThreadCount) {
    for (unsigned threads : {0u, 1u, 7u}) {
        WorkerPool pool(threads);
        std::vector<std::atomic<int>> hits(1000);
        pool.parallel_for(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
        for (auto& h : hits) ASSERT_EQ(h.load(), 1) << threads << " threads";
    }
}

TEST(WorkerPool, QueuedJobsFinishBeforeThePoolGoes) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 200; ++i) pool.submit([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 200);
    WorkerPool inline_pool(0);
    int here = 0;
    inline_pool.submit([&] { here = 1; });
    EXPECT_EQ(here, 1);  // no threads: the job ran inside submit
}

// A pool of pictures closes at once: what is queued or set aside never runs,
// its receivers learn so, and the jobs running are told to stop.
TEST(WorkerPool, ADisposablePoolDropsItsQueueAtTheClose) {
    std::atomic<int> ran{0}, told_to_stop{0};
    std::vector<Receiver<int>> queued;
    {
        WorkerPool pool(2, PoolJobs::Disposable);
        std::latch busy(2);
        for (int i = 0; i < 2; ++i)
            pool.submit([&] {
                busy.count_down();
                while (!WorkerPool::job_abandoned()) std::this_thread::yield();
                told_to_stop.fetch_add(1);
            });
        busy.wait();
        for (int i = 0; i < 50; ++i) queued.push_back(run_on<int>(pool, [&] { return ran.fetch_add(1); }));
    }
    EXPECT_EQ(told_to_stop.load(), 2);
    EXPECT_EQ(ran.load(), 0);
    for (auto& r : queued) {
        int v = 0;
        EXPECT_EQ(r.try_recv(v), RecvStatus::Disconnected);
    }
    EXPECT_FALSE(WorkerPool::job_may_step_aside()) << "not on a pool's thread";
}

// A job that steps aside frees its thread for the next and runs again, ahead
// of the queue, once woken.
TEST(WorkerPool, AJobSetAsideRunsAgainWhenWoken) {
    WorkerPool pool(1, PoolJobs::Disposable);
    std::atomic<bool> may_go{false};
    std::atomic<int> tries{0};
    auto waiting = run_on<int>(pool, [&] {
        tries.fetch_add(1);
        if (!may_go.load()) throw JobSetAside{};
        return 1;
    });
    auto next = run_on<int>(pool, [] { return 2; });
    int v = 0;
    ASSERT_EQ(next.recv_for(v, std::chrono::seconds(30)), RecvStatus::Message) << "the one thread was not held";
    EXPECT_EQ(v, 2);
    EXPECT_EQ(pool.jobs_set_aside(), 1u);
    EXPECT_EQ(tries.load(), 1);
    may_go = true;
    wake_waiting_jobs();
    ASSERT_EQ(waiting.recv_for(v, std::chrono::seconds(30)), RecvStatus::Message);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(tries.load(), 2);
}

}  // namespace morvatel
