// The chunk meshes handed to the GPU: building, rebuilding and dropping them.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "app/chunk_meshes.hpp"
#include "app/game_state.hpp"
#include "common/geom.hpp"

namespace morvatel {

namespace chunk_meshes {

namespace {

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

mesh::ChunkMeshes build(ChunkKey key, const World& world, const BlockRegistry& registry,
                        const std::unordered_set<std::uint16_t>* micro_ids) {
    // Only records that can touch this section are handed over.
    std::unordered_map<BlockPos, std::array<std::optional<mesh::FaceAttachmentLook>, 6>, BlockPosHash> attachments;
    for (const auto& [pos, slots] : world.iter_face_attachments()) {
        if (chunk_key_of(pos) != key) continue;
        auto& looks = attachments[pos];
        for (std::size_t f = 0; f < FACE_SLOTS; ++f)
            if (slots[f]) looks[f] = look_of(*slots[f]);
    }
    std::unordered_map<BlockPos, std::uint16_t, BlockPosHash> frame_blocks;
    for (const auto& [pos, frame] : world.iter_item_frames())
        if (chunk_key_of(pos) == key && frame.item)
            if (auto id = frame.item->item.block_id()) frame_blocks.emplace(pos, *id);
    // Smoke looks down through up to seven cells for its campfire.
    std::unordered_set<BlockPos, BlockPosHash> warning_campfires;
    const std::int32_t low = key.y * 16 - 7, high = key.y * 16 + 15;
    for (const auto& [pos, fire] : world.iter_campfires())
        if (fire.raid_warning && in_columns_of(pos, key) && pos.y >= low && pos.y <= high) warning_campfires.insert(pos);

    mesh::MeshExtras extras;
    if (micro_ids && !micro_ids->empty()) extras.micro_ids = micro_ids;
    if (!attachments.empty()) extras.attachments = &attachments;
    if (!frame_blocks.empty()) extras.frame_blocks = &frame_blocks;
    if (!warning_campfires.empty()) extras.warning_campfires = &warning_campfires;
    return mesh::build_chunk_meshes(key, world, registry, extras);
}

}  // namespace chunk_meshes

void GameState::mesh_and_upload(ChunkKey key) {
    if (on_chunk_meshed) on_chunk_meshed(key);
    if (!renderer) return;
    // The models' geometry goes up before the first instance of them does.
    for (std::uint16_t id : micro_models.ids())
        if (!renderer->micro_geometry.contains(id) && !micro_models.find(id)->mesh.indices.empty()) {
            renderer->sync_micro_models(micro_models.meshes());
            break;
        }
    renderer->upload_chunk(key, chunk_meshes::build(key, sim.world, sim.registry, &micro_models.ids()));
}

void GameState::remove_chunk_meshes(ChunkKey key) {
    if (on_chunk_removed) on_chunk_removed(key);
    if (!renderer) return;
    renderer->chunk_meshes.erase(key);
    renderer->water_meshes.erase(key);
    renderer->transparent_meshes.erase(key);
    renderer->plant_instance_buffers.erase(key);
    renderer->micro_billboard_buffers.erase(key);
    renderer->decal_meshes.erase(key);
    renderer->micro_instance_buffers.erase(key);
}

// Another world is coming: nothing of this one may stay on screen.
void GameState::drop_all_chunk_meshes() {
    if (renderer) renderer->clear_chunks();
}

void GameState::rebuild_chunk_at(BlockPos p) {
    const ChunkKey key = chunk_key_of(p);
    mesh_and_upload(key);
    remesh_chunks.erase(key);
    // A cell on a face shows through to the neighbour across it, whose mesh
    // waits for the frame's budget.
    auto border = [&](std::int32_t v, ChunkKey less, ChunkKey more) {
        if ((v & 15) == 0) remesh_chunks.insert(less);
        else if ((v & 15) == 15) remesh_chunks.insert(more);
    };
    border(p.x, {key.x - 1, key.y, key.z}, {key.x + 1, key.y, key.z});
    border(p.y, {key.x, key.y - 1, key.z}, {key.x, key.y + 1, key.z});
    border(p.z, {key.x, key.y, key.z - 1}, {key.x, key.y, key.z + 1});
}

void GameState::rebuild_chunks_for_lighting(BlockPos p) {
    const ChunkKey key = chunk_key_of(p);
    for (std::int32_t dx = -1; dx <= 1; ++dx)
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dz = -1; dz <= 1; ++dz) {
                const std::int32_t y = key.y + dy;
                if (y < 0 || y >= WORLD_HEIGHT / 16) continue;
                remesh_chunks.insert({key.x + dx, y, key.z + dz});
            }
}

void GameState::queue_light_remesh(BlockPos p) { rebuild_chunks_for_lighting(p); }

void GameState::process_dirty_meshes() {
    if (remesh_chunks.empty() || slots.empty()) return;
    const auto& p = slots[0].position;
    ChunkKey ref{floor_to_i32(p[0]) >> 4, floor_to_i32(p[1]) >> 4, floor_to_i32(p[2]) >> 4};
    std::vector<ChunkKey> keys(remesh_chunks.begin(), remesh_chunks.end());
    auto d2 = [&](ChunkKey k) {
        std::int64_t dx = std::int64_t(k.x) - ref.x, dy = std::int64_t(k.y) - ref.y, dz = std::int64_t(k.z) - ref.z;
        return dx * dx + dy * dy + dz * dz;
    };
    std::stable_sort(keys.begin(), keys.end(), [&](ChunkKey a, ChunkKey b) { return d2(a) < d2(b); });
    for (std::size_t i = 0; i < keys.size() && i < 8; ++i) {
        remesh_chunks.erase(keys[i]);
        if (sim.world.get_chunk(keys[i])) mesh_and_upload(keys[i]);
    }
}

}  // namespace morvatel
