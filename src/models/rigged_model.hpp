// Creatures built from blocks: the five skeletons a player can dress, and
// the boxes a dressed skeleton is drawn with.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/vertex.hpp"
#include "models/entity_model.hpp"
#include "world/rig_display.hpp"

namespace morvatel {

class BlockRegistry;

inline constexpr std::size_t SKELETON_KIND_COUNT = 5;

struct SkeletonPart {
    std::string_view name;
    std::optional<std::size_t> parent;  // for editors; drawing ignores it
    ModelPart geometry;                 // its face layers are unused
};

namespace skeleton {

// The parts of a kind in their fixed order; a part is addressed by its index.
std::span<const SkeletonPart> parts(SkeletonKind kind);
// "biped", "quadruped", "bird", "fish", "swaying_plant".
std::string_view kind_name(SkeletonKind kind);

}  // namespace skeleton

// Appends one rigged model standing at `position`, turned by `yaw`, its
// limbs swinging with `time` in seconds whether or not it moves. Parts that
// name no part of the skeleton or wear block 0 are left out.
void build_rigged_vertices(std::vector<Vertex>& out, const RiggedModel& rig, const BlockRegistry& blocks,
                           std::array<float, 3> position, float yaw, float time, float light, float sky_light);

}  // namespace morvatel
