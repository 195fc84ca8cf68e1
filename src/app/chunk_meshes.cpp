// The chunk meshes handed to the GPU: building, rebuilding and dropping them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/game_state.hpp"

namespace morvatel {

namespace {

std::int32_t saturating_floor(float v) {
    if (std::isnan(v)) return 0;
    double f = std::floor(static_cast<double>(v));
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

}  // namespace

void GameState::mesh_and_upload(ChunkKey key) {
    if (on_chunk_meshed) on_chunk_meshed(key);
    if (renderer) renderer->upload_chunk(key, mesh::build_chunk_meshes(key, sim.world, sim.registry));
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

void GameState::drop_all_chunk_meshes() {
    if (!renderer) return;
    std::vector<ChunkKey> keys;
    auto collect = [&](const auto& map) {
        for (const auto& kv : map) keys.push_back(kv.first);
    };
    collect(renderer->chunk_meshes);
    collect(renderer->water_meshes);
    collect(renderer->transparent_meshes);
    collect(renderer->plant_instance_buffers);
    collect(renderer->micro_billboard_buffers);
    collect(renderer->decal_meshes);
    collect(renderer->micro_instance_buffers);
    for (ChunkKey key : keys) remove_chunk_meshes(key);
}

void GameState::rebuild_chunk_at(BlockPos p) { mesh_and_upload(chunk_key_of(p)); }

void GameState::process_dirty_meshes() {
    if (remesh_chunks.empty() || slots.empty()) return;
    const auto& p = slots[0].position;
    ChunkKey ref{saturating_floor(p[0]) >> 4, saturating_floor(p[1]) >> 4, saturating_floor(p[2]) >> 4};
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
