// Threads of their own for decoding pictures from outside (skins, exhibits,
// texture packs), apart from the program's pool: a big picture never holds
// up the meshing of the world, and the frame only ever polls for results.
#pragma once

#include <utility>

#include "common/channel.hpp"
#include "common/worker_pool.hpp"

namespace morvatel {

// Two threads; none (every job on the caller) when MORVATEL_WORKERS is 0. A
// decode waiting for room steps aside rather than hold a thread, so a small
// picture queued behind large ones goes ahead of them. At the close what is
// queued is dropped and a running decode stops.
WorkerPool& picture_worker_pool();

// Runs `job` on `pool`; its result arrives on the receiver. A job the pool
// dropped shows as a receiver with no sender left.
template <class T, class Job>
Receiver<T> run_on(WorkerPool& pool, Job job) {
    auto [tx, rx] = make_channel<T>();
    pool.submit([tx = std::move(tx), job = std::move(job)]() mutable { tx.send(job()); });
    return std::move(rx);
}

}  // namespace morvatel
