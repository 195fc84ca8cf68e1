/*
 * Positions wait in a first-in, first-out queue, and a set beside it keeps one position from
 * waiting twice. Delayed updates sit in a map keyed by due tick. Draining that map also feeds the
 * queue, so drain_due has to run before take_pending if positions due now are to come out in the
 * same pass.
 */
#include "world/block_update.hpp"

namespace morvatel {

void UpdateScheduler::queue(BlockPos pos) {
    if (queued.insert(pos).second) pending.push_back(pos);
}

void UpdateScheduler::enqueue_neighbours(BlockPos p) {
    for (const auto& d : FACING_DIRS) queue({p.x + d[0], p.y + d[1], p.z + d[2]});
}

std::vector<BlockPos> UpdateScheduler::take_pending(std::size_t max) {
    std::vector<BlockPos> out;
    while (out.size() < max && !pending.empty()) {
        BlockPos p = pending.front();
        pending.pop_front();
        // Leaving the set lets the position be queued again while the caller still works through
        // this batch.
        queued.erase(p);
        out.push_back(p);
    }
    return out;
}

void UpdateScheduler::schedule(BlockPos pos, std::uint64_t delay, UpdateKind kind, std::uint64_t now) {
    scheduled[saturating_add(now, delay)].push_back({pos, kind});
}

std::vector<ScheduledUpdate> UpdateScheduler::drain_due(std::uint64_t now) {
    std::vector<ScheduledUpdate> out;
    auto end = now == UINT64_MAX ? scheduled.end() : scheduled.upper_bound(now);
    for (auto it = scheduled.begin(); it != end; ++it) {
        for (const auto& u : it->second) {
            out.push_back(u);
            queue(u.pos);
        }
    }
    scheduled.erase(scheduled.begin(), end);
    return out;
}

void UpdateScheduler::clear() {
    pending.clear();
    queued.clear();
    scheduled.clear();
}

}  // namespace morvatel
