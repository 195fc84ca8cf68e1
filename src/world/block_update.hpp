// The block-update scheduler: positions waiting for the power network, without
// duplicates, and a timetable of delayed updates by due tick.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_set>
#include <vector>

#include "common/geom.hpp"

namespace morvatel {

enum class UpdateKind : std::uint8_t { GateOutput = 0, Release = 1 };

struct ScheduledUpdate {
    BlockPos pos;
    UpdateKind kind = UpdateKind::GateOutput;
    friend bool operator==(const ScheduledUpdate&, const ScheduledUpdate&) = default;
};

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t s = a + b;
    return s < a ? UINT64_MAX : s;
}

struct UpdateScheduler {
    std::deque<BlockPos> pending;
    std::unordered_set<BlockPos, BlockPosHash> queued;
    std::map<std::uint64_t, std::vector<ScheduledUpdate>> scheduled;

    // Queues pos unless it is already waiting; a waiting position keeps its place.
    void queue(BlockPos pos);
    // The six face neighbours, in the order -y, +y, -z, +z, -x, +x.
    void enqueue_neighbours(BlockPos pos);
    // Up to max positions from the front, oldest first.
    std::vector<BlockPos> take_pending(std::size_t max);
    // Files an update at now + delay (saturating).
    void schedule(BlockPos pos, std::uint64_t delay, UpdateKind kind, std::uint64_t now);
    // Every update due at or before now, by due tick then scheduling order;
    // each one's position is queued as it comes out.
    std::vector<ScheduledUpdate> drain_due(std::uint64_t now);
    void clear();
};

}  // namespace morvatel
