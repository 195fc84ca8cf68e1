/*
 * Starts one shared pool on first call, capped at two workers.
 */
#include "common/picture_pool.hpp"

#include <algorithm>

namespace morvatel {

WorkerPool& picture_worker_pool() {
    static WorkerPool pool(std::min(configured_worker_count(), 2u), PoolJobs::Disposable);
    return pool;
}

}  // namespace morvatel
