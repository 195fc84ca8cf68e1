// The meshing of one section in play: the blocks with what the world's
// records add to them (sheets on faces, what item frames hold, which
// campfires warn through their smoke).
#pragma once

#include "render/mesh.hpp"

namespace morvatel {
struct World;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::chunk_meshes {

mesh::ChunkMeshes build(ChunkKey key, const World& world, const BlockRegistry& registry);

}  // namespace morvatel::chunk_meshes
