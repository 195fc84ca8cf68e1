// Micro models: a block drawn as a small voxel sculpture inside its cube,
// each sub-voxel made of an ordinary block and shown with its textures.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/vertex.hpp"
#include "world/micro_model_data.hpp"

namespace morvatel {

class BlockRegistry;

// Vertices in the unit cube, 4 a quad, 6 indices a quad.
struct BakedMicroMesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Never fails: a bad resolution or no voxels bake to an empty mesh.
BakedMicroMesh bake_micro_model(const MicroModelData& model, const BlockRegistry& blocks);

struct BakedMicroModel {
    MicroModelData model;
    BakedMicroMesh mesh;
};

class MicroModelRegistry {
public:
    // Bakes at once and replaces whatever the block had.
    void register_model(std::uint16_t block, MicroModelData model, const BlockRegistry& blocks);
    void clear();

    const BakedMicroModel* find(std::uint16_t block) const;
    bool contains(std::uint16_t block) const { return models_.contains(block); }
    // The mesher reads this set to decide which cells become instances.
    const std::unordered_set<std::uint16_t>& ids() const { return ids_; }
    // The shape the renderer uploads.
    std::unordered_map<std::uint16_t, std::pair<std::vector<Vertex>, std::vector<std::uint32_t>>> meshes() const;

private:
    std::unordered_map<std::uint16_t, BakedMicroModel> models_;
    std::unordered_set<std::uint16_t> ids_;
};

namespace micro_model_assets {

// Green stem, an ellipsoid of petals and a small centre.
MicroModelData flower_model(std::uint16_t petal, std::uint16_t centre);

// The three wild flowers, in their fixed order.
void register_flowers(MicroModelRegistry& registry, const BlockRegistry& blocks);

}  // namespace micro_model_assets

}  // namespace morvatel
