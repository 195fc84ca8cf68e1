// The meshing of one section in play: the blocks with what the world's
// records add to them (sheets on faces, what item frames hold, which
// campfires warn through their smoke).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/worker_pool.hpp"
#include "render/mesh.hpp"
#include "world/world.hpp"

namespace morvatel {
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::chunk_meshes {

// Where the records a mesh shows stand, by column, so a section's copy looks
// only at its own column instead of every record in the world.
struct RecordIndex {
    std::unordered_map<ColumnKey, std::vector<BlockPos>, ColumnKeyHash> attachments, frames, campfires;
    static RecordIndex of(const World& world);
};

// Blocks in micro_ids become instances of their model.
mesh::ChunkMeshes build(ChunkKey key, const World& world, const BlockRegistry& registry,
                        const std::unordered_set<std::uint16_t>* micro_ids = nullptr);
// The same section copied out with those records, to be meshed anywhere. With
// an index of the world as it stands, only the section's column is looked at.
void snapshot(mesh::SectionSnapshot& out, ChunkKey key, const World& world,
              const std::unordered_set<std::uint16_t>* micro_ids = nullptr, const RecordIndex* index = nullptr);

// A per-frame budget set for 60 frames a second, grown with a longer frame
// (up to four times) so a slow renderer still keeps up with a moving player.
std::size_t frame_budget(std::size_t at_60_fps, double frame_seconds);

// Puts the max sections nearest ref first (ties by key); returns how many.
std::size_t nearest_first(std::vector<ChunkKey>& keys, ChunkKey ref, std::size_t max);

// Sections meshed on a worker pool from copies taken on the main thread. A
// finished mesh is handed out only if it is newer than the last one handed
// out for its section and the section was not forgotten after it was asked
// for; which thread made it, and when, changes nothing else.
class MeshQueue {
public:
    explicit MeshQueue(WorkerPool& pool);

    // Copies the section now and meshes the copy on the pool. `moment` names
    // the state of the world: the record index is made again when it changes.
    void submit(ChunkKey key, const World& world, const BlockRegistry& registry,
                const std::unordered_set<std::uint16_t>* micro_ids, std::uint64_t moment = 0);
    bool in_flight(ChunkKey key) const { return in_flight_.contains(key); }
    // A mesh asked for is still being made or waits to go up.
    bool waiting(ChunkKey key);
    std::size_t in_flight_count() const;
    // Up to `max` finished meshes, nearest to `ref` first (ties by key).
    std::vector<std::pair<ChunkKey, mesh::ChunkMeshes>> take(ChunkKey ref, std::size_t max);
    // The section left: nothing asked for so far may be handed out.
    void forget(ChunkKey key);
    // The world left: nothing asked for so far may be handed out.
    void clear();
    // Nothing in flight and nothing finished waiting to be taken.
    bool idle();
    // Blocks until every job submitted so far has finished.
    void wait();

private:
    struct Done {
        ChunkKey key;
        std::uint64_t serial = 0;
        mesh::ChunkMeshes meshes;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::vector<Done> done;
        std::size_t pending = 0;
    };
    void collect();

    WorkerPool* pool_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    // The workers' own copy: the game's registry may go before they finish.
    std::shared_ptr<const BlockRegistry> registry_;
    const BlockRegistry* registry_source_ = nullptr;
    std::uint64_t next_serial_ = 1;
    std::uint64_t cleared_through_ = 0;
    std::unordered_map<ChunkKey, std::uint32_t, ChunkKeyHash> in_flight_;
    // Per section in flight: results at or below this serial are stale.
    std::unordered_map<ChunkKey, std::uint64_t, ChunkKeyHash> stale_through_;
    std::unordered_map<ChunkKey, Done, ChunkKeyHash> ready_;
    // The index and what it was made from: the world, its moment and how many
    // records it held. Records come and go with edits, which change the counts
    // or come with a new moment.
    RecordIndex index_;
    std::tuple<const World*, std::uint64_t, std::size_t, std::size_t> index_of_{nullptr, 0, 0, 0};
};

}  // namespace morvatel::chunk_meshes
