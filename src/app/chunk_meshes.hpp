// The meshing of one section in play: the blocks with what the world's
// records add to them (sheets on faces, what item frames hold, which
// campfires warn through their smoke).
#pragma once

#include <cstdint>
#include <unordered_set>

#include "render/mesh.hpp"

namespace morvatel {
struct World;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::chunk_meshes {

// Blocks in micro_ids become instances of their model.
mesh::ChunkMeshes build(ChunkKey key, const World& world, const BlockRegistry& registry,
                        const std::unordered_set<std::uint16_t>* micro_ids = nullptr);

}  // namespace morvatel::chunk_meshes
