// Cuboid models: every mob, the guide and the player's body proportions as a
// few axis-aligned boxes, and the writers that turn boxes into triangles.
// Model space is in blocks, origin on the ground at the entity, +Y up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/vertex.hpp"
#include "entities/mob.hpp"

namespace morvatel {

struct ModelPart {
    std::array<std::uint32_t, 6> face_layers{};  // +X, -X, +Y, -Y, +Z, -Z
    std::array<float, 3> centre{};
    std::array<float, 3> size{};   // full edge lengths
    std::array<float, 3> pivot{};  // only Y and Z are used: the swing turns about X
    float phase = 0;               // 0 or 0.5 of a cycle
    bool swings = false;
    bool pitches_with_head = false;
};

struct PartPose {
    std::optional<float> angle_override;
    float swing = 0;
    float head_pitch = 0;
};

// The shared part list of a kind; built once, for all 30 kinds.
std::span<const ModelPart> mob_model(MobType kind);

std::vector<ModelPart> bear_model();
std::vector<ModelPart> wolf_model();
std::vector<ModelPart> horse_model();
std::vector<ModelPart> squid_model();
std::vector<ModelPart> rabbit_model();
std::vector<ModelPart> chicken_model();
std::vector<ModelPart> villager_model();
std::vector<ModelPart> tavrik_model();

// The guide's model and the player's body (whose layers nothing samples).
extern const std::vector<ModelPart> TAVRIK_MODEL;
extern const std::vector<ModelPart> PLAYER_MODEL;

// The look-alike kinds (GlowSquid to Crab) repaint a copied model with their
// own layers; only called with those kinds.
std::vector<ModelPart> retint(MobType kind, std::vector<ModelPart> model);

// The picture of a material item.
std::uint32_t material_texture(MaterialId material);

// Two triangles a-b-c, a-c-d; uv a (0, 1) b (1, 1) c (1, 0) d (0, 0).
void push_textured_quad(std::vector<Vertex>& out, std::uint32_t layer, std::array<float, 3> normal,
                        std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
                        std::array<float, 3> d);
// The same for skins, with a uv rectangle (u_min, v_min, u_max, v_max).
void push_skin_quad(std::vector<Vertex>& out, std::array<float, 3> normal, std::array<float, 3> a,
                    std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d,
                    std::array<float, 4> uv_rect, std::uint32_t layer);
// The 36 vertices of one box, swung, scaled, turned by yaw and placed at the
// position; `faces` replaces the part's own layers.
void build_part_vertices(std::vector<Vertex>& out, const ModelPart& part, std::array<float, 3> position,
                         const PartPose& pose, const std::optional<std::array<std::uint32_t, 6>>& faces, float yaw,
                         float scale);

// The six faces of an axis-aligned box in model order, corners as the part
// writer lays them out, for writers of other boxes.
void push_box_faces(std::vector<Vertex>& out, std::array<float, 3> lo, std::array<float, 3> hi,
                    const std::array<std::uint32_t, 6>& layers);

}  // namespace morvatel
