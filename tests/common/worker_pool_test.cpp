#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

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

}  // namespace morvatel
