/*
 * Holds the box tables of five skeletons and draws a model by looking up its parts there, dressing
 * each box in a block's textures and appending its triangles. The tables are built once, on first
 * use, and handed out as read-only spans that stay valid afterwards. A part is known by its index
 * alone, so a model's indices mean something only together with its kind. Light is written over
 * the new vertices in a last pass.
 */
#include "models/rigged_model.hpp"

#include <cmath>

#include "world/block.hpp"

namespace morvatel {

namespace {

using P3 = std::array<float, 3>;

// A part given a pivot swings unless it is a head; one without a pivot gets a zero pivot and stays
// still. `phase` is a fraction of a full swing, so 0.5 is the opposite of 0.
SkeletonPart part(std::string_view name, std::optional<std::size_t> parent, P3 centre, P3 size,
                  std::optional<P3> pivot = std::nullopt, float phase = 0, bool head = false) {
    ModelPart g;
    g.centre = centre;
    g.size = size;
    g.pivot = pivot.value_or(P3{});
    g.phase = phase;
    g.swings = pivot && !head;
    g.pitches_with_head = head;
    return {name, parent, g};
}

// Parts with a pivot swing, except heads and the bird's beak, which only turn with the head.
SkeletonPart fixed(std::string_view name, std::optional<std::size_t> parent, P3 centre, P3 size, P3 pivot) {
    // Giving part() a pivot turns swinging on, so it has to be turned off again afterwards.
    SkeletonPart p = part(name, parent, centre, size, pivot);
    p.geometry.swings = false;
    return p;
}

// The enum's value picks the list, and `parent` is an index into that same list. Reordering parts
// would change what a model's stored indices mean and break the parents. Heights count from the
// feet: a biped leg centred at 0.3125 and 0.625 tall spans 0 to 0.625, and its pivot sits at the
// top end.
const std::array<std::vector<SkeletonPart>, SKELETON_KIND_COUNT>& tables() {
    static const std::array<std::vector<SkeletonPart>, SKELETON_KIND_COUNT> t = {
        std::vector<SkeletonPart>{
            part("head", 1, {0, 1.575f, 0}, {0.5f, 0.5f, 0.5f}, P3{0, 1.325f, 0}, 0, true),
            part("body", std::nullopt, {0, 0.975f, 0}, {0.5f, 0.7f, 0.25f}),
            part("arm_l", 1, {-0.375f, 1.05f, 0}, {0.25f, 0.7f, 0.25f}, P3{-0.375f, 1.4f, 0}, 0),
            part("arm_r", 1, {0.375f, 1.05f, 0}, {0.25f, 0.7f, 0.25f}, P3{0.375f, 1.4f, 0}, 0.5f),
            part("leg_l", 1, {-0.125f, 0.3125f, 0}, {0.25f, 0.625f, 0.25f}, P3{-0.125f, 0.625f, 0}, 0.5f),
            part("leg_r", 1, {0.125f, 0.3125f, 0}, {0.25f, 0.625f, 0.25f}, P3{0.125f, 0.625f, 0}, 0),
        },
        std::vector<SkeletonPart>{
            part("body", std::nullopt, {0, 0.75f, 0}, {0.55f, 0.5f, 1}),
            part("head", 0, {0, 0.95f, -0.6f}, {0.4f, 0.4f, 0.4f}, P3{0, 0.85f, -0.45f}, 0, true),
            part("leg_fl", 0, {-0.2f, 0.25f, -0.35f}, {0.18f, 0.5f, 0.18f}, P3{-0.2f, 0.5f, -0.35f}, 0),
            part("leg_fr", 0, {0.2f, 0.25f, -0.35f}, {0.18f, 0.5f, 0.18f}, P3{0.2f, 0.5f, -0.35f}, 0.5f),
            part("leg_bl", 0, {-0.2f, 0.25f, 0.35f}, {0.18f, 0.5f, 0.18f}, P3{-0.2f, 0.5f, 0.35f}, 0.5f),
            part("leg_br", 0, {0.2f, 0.25f, 0.35f}, {0.18f, 0.5f, 0.18f}, P3{0.2f, 0.5f, 0.35f}, 0),
            part("tail", 0, {0, 0.85f, 0.55f}, {0.1f, 0.1f, 0.3f}, P3{0, 0.85f, 0.5f}, 0),
        },
        std::vector<SkeletonPart>{
            part("body", std::nullopt, {0, 0.4f, 0}, {0.3f, 0.35f, 0.4f}),
            part("head", 0, {0, 0.62f, -0.18f}, {0.25f, 0.25f, 0.25f}, P3{0, 0.55f, -0.1f}, 0, true),
            fixed("beak", 1, {0, 0.6f, -0.33f}, {0.1f, 0.08f, 0.12f}, P3{0, 0.6f, -0.28f}),
            part("wing_l", 0, {-0.2f, 0.45f, 0}, {0.08f, 0.3f, 0.35f}, P3{-0.15f, 0.5f, 0}, 0),
            part("wing_r", 0, {0.2f, 0.45f, 0}, {0.08f, 0.3f, 0.35f}, P3{0.15f, 0.5f, 0}, 0.5f),
            part("leg_l", 0, {-0.1f, 0.12f, 0}, {0.06f, 0.25f, 0.06f}, P3{-0.1f, 0.24f, 0}, 0),
            part("leg_r", 0, {0.1f, 0.12f, 0}, {0.06f, 0.25f, 0.06f}, P3{0.1f, 0.24f, 0}, 0.5f),
        },
        std::vector<SkeletonPart>{
            part("body", std::nullopt, {0, 0.5f, 0}, {0.22f, 0.3f, 0.6f}),
            part("tail", 0, {0, 0.5f, 0.42f}, {0.05f, 0.3f, 0.25f}, P3{0, 0.5f, 0.3f}, 0),
            part("fin_l", 0, {-0.15f, 0.5f, -0.05f}, {0.12f, 0.12f, 0.18f}, P3{-0.1f, 0.5f, -0.05f}, 0),
            part("fin_r", 0, {0.15f, 0.5f, -0.05f}, {0.12f, 0.12f, 0.18f}, P3{0.1f, 0.5f, -0.05f}, 0.5f),
        },
        std::vector<SkeletonPart>{
            part("base", std::nullopt, {0, 0.15f, 0}, {0.2f, 0.3f, 0.2f}),
            part("segment_1", 0, {0, 0.45f, 0}, {0.18f, 0.3f, 0.18f}, P3{0, 0.3f, 0}, 0),
            part("segment_2", 1, {0, 0.75f, 0}, {0.16f, 0.3f, 0.16f}, P3{0, 0.6f, 0}, 0.25f),
            part("segment_3", 2, {0, 1.05f, 0}, {0.14f, 0.3f, 0.14f}, P3{0, 0.9f, 0}, 0.5f),
        },
    };
    return t;
}

}  // namespace

namespace skeleton {

std::span<const SkeletonPart> parts(SkeletonKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    // A value past the last kind gives an empty span, so a model of such a kind draws nothing.
    return i < SKELETON_KIND_COUNT ? std::span<const SkeletonPart>(tables()[i]) : std::span<const SkeletonPart>{};
}

std::string_view kind_name(SkeletonKind kind) {
    static constexpr std::array<std::string_view, SKELETON_KIND_COUNT> names = {"biped", "quadruped", "bird", "fish",
                                                                              "swaying_plant"};
    const auto i = static_cast<std::size_t>(kind);
    // Out of range falls back to "biped", although parts() gives no parts for the same value.
    return i < SKELETON_KIND_COUNT ? names[i] : names[0];
}

}  // namespace skeleton

void build_rigged_vertices(std::vector<Vertex>& out, const RiggedModel& rig, const BlockRegistry& blocks,
                           std::array<float, 3> position, float yaw, float time, float light, float sky_light) {
    const auto table = skeleton::parts(rig.kind);
    // Marks where this model's vertices begin, so the light pass leaves earlier ones in `out`
    // alone.
    const std::size_t from = out.size();
    for (const RiggedPart& rp : rig.parts) {
        if (rp.skeleton_part >= table.size() || rp.micro_model_block == 0) continue;
        ModelPart p = table[rp.skeleton_part].geometry;
        // The override moves the pivot of this copy only. It does not make a still part swing,
        // because `swings` was settled when the table was built.
        if (rp.pivot_override) p.pivot = *rp.pivot_override;
        const BlockDef& row = blocks.get(rp.micro_model_block);
        p.face_layers = {row.tex_side, row.tex_side, row.tex_top, row.tex_bottom, row.tex_side, row.tex_side};
        PartPose pose;
        // Phase 0.5 adds half a turn, so paired limbs go opposite ways: at time 0.2 phase 0 gives
        // about 0.19 and phase 0.5 about -0.19. One full swing takes about 2.5 seconds.
        if (p.swings) pose.swing = 0.4f * std::sin(p.phase * 6.2831855f + 2.5f * time);
        build_part_vertices(out, p, position, pose, std::nullopt, yaw, 1.0f);
    }
    // A light value above 1.5 marks a vertex that keeps its own light; the others take the
    // caller's two values.
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i].light <= 1.5f) {
            out[i].light = light;
            out[i].sky_light = sky_light;
        }
}

}  // namespace morvatel
