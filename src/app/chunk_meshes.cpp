// The chunk meshes handed to the GPU: building, rebuilding and dropping them.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "common/geom.hpp"

namespace morvatel {

namespace chunk_meshes {

// Only the first n keys end up sorted; the rest stay in the vector in no particular order, so
// callers must stop at the returned count.
std::size_t nearest_first(std::vector<ChunkKey>& keys, ChunkKey ref, std::size_t max) {
    auto d2 = [&](ChunkKey k) {
        // Widened to 64 bits before subtracting, so keys far apart on either side of zero do not
        // overflow.
        std::int64_t dx = std::int64_t(k.x) - ref.x, dy = std::int64_t(k.y) - ref.y, dz = std::int64_t(k.z) - ref.z;
        return dx * dx + dy * dy + dz * dz;
    };
    // Ties go by key, so the order never depends on the set's iteration order.
    auto nearer = [&](ChunkKey a, ChunkKey b) {
        auto da = d2(a), db = d2(b);
        if (da != db) return da < db;
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    };
    const std::size_t n = std::min(max, keys.size());
    std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys.end(), nearer);
    return n;
}

std::size_t frame_budget(std::size_t at_60_fps, double frame_seconds) {
    if (!(frame_seconds > 1.0 / 60.0)) return at_60_fps;  // NaN too
    // For a budget of 4, a frame of 1/30 s scales by 2 and gives 8, while a frame of 0.1 s would
    // scale by 6 but is held to 4 and gives 16. Fractions are cut off.
    const double scale = std::min(frame_seconds * 60.0, 4.0);
    return static_cast<std::size_t>(static_cast<double>(at_60_fps) * scale);
}

namespace {

// The shift rounds down, so x = -1 falls in column -1 and not in column 0. Height is left to the
// caller, because smoke crosses section borders.
bool in_columns_of(BlockPos p, ChunkKey key) { return (p.x >> 4) == key.x && (p.z >> 4) == key.z; }

mesh::FaceAttachmentLook look_of(const FaceAttachment& a) {
    using Kind = mesh::FaceAttachmentLook::Kind;
    switch (a.kind()) {
    case FaceAttachmentKind::Overlay: return {Kind::Overlay, std::get<OverlayAttachment>(a.value).block, false};
    case FaceAttachmentKind::BlankPaper: return {Kind::BlankPaper, 0, false};
    case FaceAttachmentKind::Blueprint:
        return {Kind::Blueprint, 0, !std::get<BlueprintAttachment>(a.value).plan.get().develop_state.latent};
    }
    return {};
}

}  // namespace

// One pass over each kind of record sorts the positions by column. Only positions are kept, so
// snapshot looks each record up again in the world and reads its present contents.
RecordIndex RecordIndex::of(const World& world) {
    RecordIndex out;
    auto column = [](BlockPos p) { return ColumnKey{p.x >> 4, p.z >> 4}; };
    for (const auto& [pos, slots] : world.iter_face_attachments()) {
        (void)slots;
        out.attachments[column(pos)].push_back(pos);
    }
    for (const auto& [pos, frame] : world.iter_item_frames()) {
        (void)frame;
        out.frames[column(pos)].push_back(pos);
    }
    for (const auto& [pos, fire] : world.iter_campfires()) {
        (void)fire;
        out.campfires[column(pos)].push_back(pos);
    }
    return out;
}

// Gathers this section's records into local maps, then has take_snapshot copy the section with
// them. With an index it visits one column's positions, without one it walks the world's records;
// both ways go through the same add_ filters, so they select by the same rules.
void snapshot(mesh::SectionSnapshot& out, ChunkKey key, const World& world,
              const std::unordered_set<std::uint16_t>* micro_ids, const RecordIndex* index) {
    // Only records that can touch this section are handed over.
    std::unordered_map<BlockPos, std::array<std::optional<mesh::FaceAttachmentLook>, 6>, BlockPosHash> attachments;
    auto add_attachment = [&](BlockPos pos, const FaceSlots& slots) {
        if (chunk_key_of(pos) != key) return;
        auto& looks = attachments[pos];
        for (std::size_t f = 0; f < FACE_SLOTS; ++f)
            if (slots[f]) looks[f] = look_of(*slots[f]);
    };
    std::unordered_map<BlockPos, std::uint16_t, BlockPosHash> frame_blocks;
    auto add_frame = [&](BlockPos pos, const ItemFrameData& frame) {
        // A frame counts only if it holds an item and that item has a block id; empty frames and
        // other items add nothing here.
        if (chunk_key_of(pos) == key && frame.item)
            if (auto id = frame.item->item.block_id()) frame_blocks.emplace(pos, *id);
    };
    // Smoke looks down through up to seven cells for its campfire.
    std::unordered_set<BlockPos, BlockPosHash> warning_campfires;
    // For key.y = 2 the section spans 32 to 47, and campfires from 25 up are taken: one at 25 can
    // still smoke into the cell at 32.
    const std::int32_t low = key.y * 16 - 7, high = key.y * 16 + 15;
    auto add_campfire = [&](BlockPos pos, const CampfireData& fire) {
        if (fire.raid_warning && in_columns_of(pos, key) && pos.y >= low && pos.y <= high) warning_campfires.insert(pos);
    };
    if (index) {
        const ColumnKey column{key.x, key.z};
        auto here = [&](const auto& by_column) -> std::span<const BlockPos> {
            auto it = by_column.find(column);
            return it == by_column.end() ? std::span<const BlockPos>{} : std::span<const BlockPos>(it->second);
        };
        // A position whose record has gone since the index was made is skipped, as it is for
        // frames and campfires below.
        for (BlockPos pos : here(index->attachments))
            if (auto it = world.face_attachments.find(pos); it != world.face_attachments.end()) add_attachment(pos, it->second);
        for (BlockPos pos : here(index->frames))
            if (const ItemFrameData* f = world.item_frame_at(pos)) add_frame(pos, *f);
        for (BlockPos pos : here(index->campfires))
            if (const CampfireData* f = world.campfire_at(pos)) add_campfire(pos, *f);
    } else {
        for (const auto& [pos, slots] : world.iter_face_attachments()) add_attachment(pos, slots);
        for (const auto& [pos, frame] : world.iter_item_frames()) add_frame(pos, frame);
        for (const auto& [pos, fire] : world.iter_campfires()) add_campfire(pos, fire);
    }

    // These are pointers to the maps above, which die when this call returns. Kinds with no
    // records keep the field's default.
    mesh::MeshExtras extras;
    if (micro_ids && !micro_ids->empty()) extras.micro_ids = micro_ids;
    if (!attachments.empty()) extras.attachments = &attachments;
    if (!frame_blocks.empty()) extras.frame_blocks = &frame_blocks;
    if (!warning_campfires.empty()) extras.warning_campfires = &warning_campfires;
    if (!world.overrides.block_layers.empty()) extras.overrides = &world.overrides.block_layers;
    if (!world.workshop_hidden.empty()) extras.hidden = &world.workshop_hidden;
    mesh::take_snapshot(out, key, world, extras);
}

// Meshes on the calling thread, without the queue. Each thread keeps its own snapshot object
// between calls, so concurrent callers do not write into one another's.
mesh::ChunkMeshes build(ChunkKey key, const World& world, const BlockRegistry& registry,
                        const std::unordered_set<std::uint16_t>* micro_ids) {
    thread_local mesh::SectionSnapshot snap;
    snapshot(snap, key, world, micro_ids);
    return mesh::build_chunk_meshes(snap, registry);
}

MeshQueue::MeshQueue(WorkerPool& pool) : pool_(&pool) {}

void MeshQueue::submit(ChunkKey key, const World& world, const BlockRegistry& registry,
                       const std::unordered_set<std::uint16_t>* micro_ids, std::uint64_t moment) {
    // The registry is copied again only when it comes from another address. Running jobs hold
    // their own reference, so replacing the copy does not pull it from under them.
    if (!registry_ || registry_source_ != &registry) {
        registry_ = std::make_shared<const BlockRegistry>(registry);
        registry_source_ = &registry;
    }
    // Sections submitted in the same tick with unchanged counts share one index, so the world's
    // records are walked once for the lot and not once per section.
    const auto made_of = std::tuple{&world, moment, world.block_entities.size(), world.face_attachments.size()};
    if (made_of != index_of_) {
        index_ = RecordIndex::of(world);
        index_of_ = made_of;
    }
    // Each job gets a snapshot of its own, since a worker may still be reading it when the next
    // section is copied.
    auto snap = std::make_shared<mesh::SectionSnapshot>();
    snapshot(*snap, key, world, micro_ids, &index_);
    // Serials rise with each submit, so of two meshes for one section the higher serial came from
    // the later copy.
    const std::uint64_t serial = next_serial_++;
    ++in_flight_[key];
    {
        // Counted before the pool gets the job; otherwise a quick worker could take pending below
        // zero, or wait() could return too early.
        std::lock_guard lock(shared_->mutex);
        ++shared_->pending;
    }
    // The job captures the shared state and not the queue itself, so it can finish after the queue
    // is gone. Meshing runs outside the lock. The result is stored and pending lowered under one
    // lock, so once pending reads zero the results are in done.
    pool_->submit([shared = shared_, reg = registry_, snap = std::move(snap), key, serial] {
        Done d{key, serial, mesh::build_chunk_meshes(*snap, *reg)};
        std::lock_guard lock(shared->mutex);
        shared->done.push_back(std::move(d));
        --shared->pending;
        shared->finished.notify_all();
    });
}

// Moves finished jobs from the workers' list into ready_. The lock covers only the swap; the maps
// below are not touched by the workers and need none.
void MeshQueue::collect() {
    std::vector<Done> done;
    {
        std::lock_guard lock(shared_->mutex);
        done.swap(shared_->done);
    }
    for (Done& d : done) {
        // The stale limit is read before the section's entry can be erased below. Suppose jobs 5
        // and 7 run for one section and 7 is taken first: the limit becomes 7, so 5 is dropped
        // when it arrives.
        std::uint64_t stale = cleared_through_;
        if (auto it = stale_through_.find(d.key); it != stale_through_.end()) stale = std::max(stale, it->second);
        // When a section's last running job is back, no older result can follow, so its stale mark
        // goes too. A dropped result must still be counted here, or the section would look in
        // flight forever.
        if (auto it = in_flight_.find(d.key); it != in_flight_.end() && --it->second == 0) {
            in_flight_.erase(it);
            stale_through_.erase(d.key);
        }
        if (d.serial <= stale) continue;
        auto [it, fresh] = ready_.try_emplace(d.key);
        if (fresh || it->second.serial < d.serial) it->second = std::move(d);
    }
}

// Counts jobs, not sections. It does not collect, so a job that has finished but was not yet
// collected is still included.
std::size_t MeshQueue::in_flight_count() const {
    std::size_t n = 0;
    for (const auto& [k, count] : in_flight_) n += count;
    return n;
}

std::vector<std::pair<ChunkKey, mesh::ChunkMeshes>> MeshQueue::take(ChunkKey ref, std::size_t max) {
    collect();
    std::vector<std::pair<ChunkKey, mesh::ChunkMeshes>> out;
    if (ready_.empty() || max == 0) return out;
    std::vector<ChunkKey> keys;
    keys.reserve(ready_.size());
    for (const auto& [k, d] : ready_) keys.push_back(k);
    const std::size_t n = nearest_first(keys, ref, max);
    for (std::size_t i = 0; i < n; ++i) {
        // Extracting the node lets the meshes be moved out, and the section no longer counts as
        // ready.
        auto node = ready_.extract(keys[i]);
        Done& d = node.mapped();
        // An older job of this section still running must not follow it.
        if (in_flight_.contains(d.key)) stale_through_[d.key] = std::max(stale_through_[d.key], d.serial);
        out.emplace_back(d.key, std::move(d.meshes));
    }
    return out;
}

void MeshQueue::forget(ChunkKey key) {
    ready_.erase(key);
    // The last serial given out becomes the limit: with next_serial_ at 10, results up to 9 are
    // dropped and a later request, numbered 10, passes. Without a job in flight there is nothing
    // to hold back, and a mark would linger.
    if (in_flight_.contains(key)) stale_through_[key] = next_serial_ - 1;
}

// One limit for the whole queue replaces the marks per section. The in_flight_ counts stay,
// because the running jobs still report back and collect() must count them down.
void MeshQueue::clear() {
    collect();
    ready_.clear();
    // A new world could sit at the same address with the same moment and counts, so the index is
    // made again on the next submit.
    index_of_ = {nullptr, 0, 0, 0};
    stale_through_.clear();
    cleared_through_ = next_serial_ - 1;
}

bool MeshQueue::waiting(ChunkKey key) {
    collect();
    return in_flight_.contains(key) || ready_.contains(key);
}

bool MeshQueue::idle() {
    collect();
    return in_flight_.empty() && ready_.empty();
}

// Finished meshes stay in the shared list afterwards; the next collecting call, such as take(),
// picks them up.
void MeshQueue::wait() {
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait(lock, [&] { return shared_->pending == 0; });
}

}  // namespace chunk_meshes

// Created on first use. Code that only reads or clears tests `meshing` directly, so it does not
// create a queue for nothing.
chunk_meshes::MeshQueue& StreamQueues::mesh_queue() {
    if (!meshing) meshing = std::make_unique<chunk_meshes::MeshQueue>(program_worker_pool());
    return *meshing;
}

bool GameState::wants_meshes() const { return renderer || streaming.on_chunk_uploaded; }

// Only queues the work: the upload happens in upload_meshes() once a worker is done. The
// on_chunk_meshed hook runs even when nobody wants the meshes.
void GameState::mesh_and_upload(ChunkKey key) {
    if (streaming.on_chunk_meshed) streaming.on_chunk_meshed(key);
    if (!wants_meshes()) return;
    streaming.mesh_queue().submit(key, sim.world, sim.registry, &workshop.micro_models.ids(), sim.clock.tick_count);
}

std::size_t GameState::upload_meshes(std::size_t max) {
    if (!streaming.meshing || players.slots.empty()) return 0;
    const auto& p = players.slots[0].position;
    // Rounded down before the shift: a position of -0.5 belongs to section -1, where plain
    // truncation would give 0.
    ChunkKey ref{floor_to_i32(p[0]) >> 4, floor_to_i32(p[1]) >> 4, floor_to_i32(p[2]) >> 4};
    auto done = streaming.meshing->take(ref, max);
    for (auto& [key, meshes] : done) {
        if (renderer) {
            // The models' geometry goes up before the first instance of them does.
            for (std::uint16_t id : workshop.micro_models.ids())
                if (!renderer->micro.geometry.contains(id) && !workshop.micro_models.find(id)->mesh.indices.empty()) {
                    // The call passes the meshes of the whole model set, so the first missing
                    // model is enough to stop looking.
                    renderer->sync_micro_models(workshop.micro_models.meshes());
                    break;
                }
            renderer->upload_chunk(key, meshes);
        }
        if (streaming.on_chunk_uploaded) streaming.on_chunk_uploaded(key, meshes);
    }
    streaming.meshes_uploaded += done.size();
    return done.size();
}

// Sections still waiting in remesh_chunks are not known to the queue yet, so both must be empty.
bool GameState::meshing_idle() { return streaming.remesh_chunks.empty() && (!streaming.meshing || streaming.meshing->idle()); }

void GameState::remove_chunk_meshes(ChunkKey key) {
    if (streaming.on_chunk_removed) streaming.on_chunk_removed(key);
    streaming.remesh_chunks.erase(key);
    // The pending rebuild and any running job are cancelled as well, or the mesh would come back
    // after the section left. This comes before the renderer test because the queue also works
    // without a renderer.
    if (streaming.meshing) streaming.meshing->forget(key);
    if (!renderer) return;
    renderer->sections.chunk_meshes.erase(key);
    renderer->sections.water_meshes.erase(key);
    renderer->sections.transparent_meshes.erase(key);
    renderer->sections.plant_instances.erase(key);
    renderer->micro.billboards.erase(key);
    renderer->sections.decal_meshes.erase(key);
    renderer->micro.instances.erase(key);
}

// Another world is coming: nothing of this one may stay on screen.
void GameState::drop_all_chunk_meshes() {
    // Leaves remesh_chunks alone; reset_for_new_world() empties that set itself before calling
    // this.
    if (streaming.meshing) streaming.meshing->clear();
    if (renderer) renderer->clear_chunks();
}

void GameState::rebuild_chunk_at(BlockPos p) {
    const ChunkKey key = chunk_key_of(p);
    // Submitted at once, outside the frame's budget; the erase that follows keeps the next pump
    // from making the same mesh again.
    mesh_and_upload(key);
    streaming.remesh_chunks.erase(key);
    // A cell on a face shows through to the neighbour across it, whose mesh
    // waits for the frame's budget.
    auto border = [&](std::int32_t v, ChunkKey less, ChunkKey more) {
        // The mask works for negative cells too: x = -1 gives 15, so section -1 marks section 0. A
        // cell in a section's corner marks three neighbours.
        if ((v & 15) == 0) streaming.remesh_chunks.insert(less);
        else if ((v & 15) == 15) streaming.remesh_chunks.insert(more);
    };
    border(p.x, {key.x - 1, key.y, key.z}, {key.x + 1, key.y, key.z});
    border(p.y, {key.x, key.y - 1, key.z}, {key.x, key.y + 1, key.z});
    border(p.z, {key.x, key.y, key.z - 1}, {key.x, key.y, key.z + 1});
}

// Marks the section and those touching it, up to 27, and leaves the meshing to pump_meshes(). The
// set merges repeats, so many light changes close together cost one rebuild per section.
void GameState::rebuild_chunks_for_lighting(BlockPos p) {
    const ChunkKey key = chunk_key_of(p);
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dz = -1; dz <= 1; ++dz) {
                const std::int32_t y = key.y + dy;
                if (y < 0 || y >= WORLD_HEIGHT / 16) continue;
                streaming.remesh_chunks.insert({key.x + dx, y, key.z + dz});
            }
}

void GameState::queue_light_remesh(BlockPos p) { rebuild_chunks_for_lighting(p); }

void GameState::process_dirty_meshes() {
    pump_meshes(chunk_meshes::frame_budget(streaming.MESH_SUBMITS_PER_FRAME, clocks.frame_dt),
                chunk_meshes::frame_budget(streaming.MESH_UPLOADS_PER_FRAME, clocks.frame_dt));
}

void GameState::pump_meshes(std::size_t submits, std::size_t uploads) {
    if (!streaming.remesh_chunks.empty() && !players.slots.empty()) {
        const auto& p = players.slots[0].position;
        ChunkKey ref{floor_to_i32(p[0]) >> 4, floor_to_i32(p[1]) >> 4, floor_to_i32(p[2]) >> 4};
        std::vector<ChunkKey> keys;
        keys.reserve(streaming.remesh_chunks.size());
        // A section whose mesh is still being made waits for it, then goes again.
        for (ChunkKey k : streaming.remesh_chunks)
            if (!streaming.meshing || !streaming.meshing->in_flight(k)) keys.push_back(k);
        // Sections beyond the budget stay in remesh_chunks and compete again next frame, measured
        // from where the first player stands then.
        const std::size_t n = chunk_meshes::nearest_first(keys, ref, submits);
        for (std::size_t i = 0; i < n; ++i) {
            streaming.remesh_chunks.erase(keys[i]);
            // A marked section with no chunk is simply dropped. That covers neighbours above or
            // below the world, which rebuild_chunk_at() marks without checking.
            if (sim.world.get_chunk(keys[i])) mesh_and_upload(keys[i]);
        }
    }
    // Runs even with nothing to submit, since meshes asked for in earlier frames may be ready now.
    upload_meshes(uploads);
}

}  // namespace morvatel
