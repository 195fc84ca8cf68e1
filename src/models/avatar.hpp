// Players drawn from their skins: six boxes with the body proportions, each
// twice (body and a slightly larger clothes box), the item in the right hand,
// and the first-person arm with its held item.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/vertex.hpp"
#include "models/entity_model.hpp"
#include "net/protocol.hpp"

namespace morvatel {

class BlockRegistry;

struct AvatarDrawOptions {
    float explode = 0;  // spreads the parts apart; 0 in play
    bool wide_overlay = false;
    bool show_overlay = true;
};

struct AvatarVertices {
    std::vector<Vertex> skin;  // drawn with the skin texture array
    std::vector<Vertex> held;  // block-textured
};

// One skin box at a world position: turned about its pivot by the pose, then
// by yaw about the vertical; light carries the fade, sky light 1.
void build_skin_part_vertices(float inflate, float yaw, float fade, std::vector<Vertex>& out, const ModelPart& part,
                              const std::array<std::array<float, 4>, 6>& rects, std::array<float, 3> position,
                              const PartPose& pose, std::uint32_t skin_layer);
// The same box in the part's own frame (centred on its centre), unturned.
void build_skin_part_local(float inflate, std::vector<Vertex>& out, const ModelPart& part,
                           const std::array<std::array<float, 4>, 6>& rects, const PartPose& pose,
                           std::uint32_t skin_layer);

// `attack` is the swing's progress (0 none, up to 1); `fade` the opacity.
AvatarVertices build_player_avatar_vertices_with(const PlayerState& state, std::uint32_t tick,
                                                 std::uint32_t skin_layer, const BlockRegistry& blocks,
                                                 AvatarDrawOptions options, float attack, float fade);

// A box of the given full size centred on the origin, faces +X -X +Y -Y +Z -Z.
void push_cuboid(std::vector<Vertex>& out, std::array<float, 3> size, std::uint32_t top, std::uint32_t side,
                 std::uint32_t bottom);
// What is held, in hand space: kind 1 block, 2 tool (by material), 3 material.
std::vector<Vertex> held_item_mesh(std::uint16_t kind, std::uint16_t id, const BlockRegistry& blocks);

struct ViewmodelVertices {
    std::vector<Vertex> arm;   // skin-textured
    std::vector<Vertex> item;  // block-textured
};
// The first-person right arm and held item in eye space.
ViewmodelVertices build_viewmodel_vertices(std::uint16_t held_kind, std::uint16_t held_id, std::uint32_t skin_layer,
                                           const BlockRegistry& blocks, float bob, float swing);

// The angle of an attack swing at a progress in 0..1.
float attack_angle(float progress);

}  // namespace morvatel
