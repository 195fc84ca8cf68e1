/*
 * Builds triangle lists for player skins, for items in the hand and for the first-person arm. Skin
 * parts go through skin_box, which poses a box about its pivot and then hands each point to the
 * caller's placement; held items start as plain cuboids from held_item_mesh and are moved
 * afterwards. Parts are taken from PLAYER_MODEL by index, so its order (head, body, -X arm, +X
 * arm, -X leg, +X leg) must not change without changing the indices here.
 */
#include "models/avatar.hpp"

#include <cmath>

#include "common/texture_keys.hpp"
#include "models/skin_layout.hpp"
#include "world/block.hpp"
#include "world/item.hpp"

namespace morvatel {

namespace {

using P3 = std::array<float, 3>;
using Rects = std::array<std::array<float, 4>, 6>;

constexpr std::array<P3, 6> SKIN_BOX_NORMALS{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
// Corner indices (bit 0 x, bit 1 y, bit 2 z) per face, as the part writer lays them out.
constexpr std::array<std::array<int, 4>, 6> SKIN_BOX_CORNERS{{
    {1, 5, 7, 3}, {4, 0, 2, 6}, {2, 3, 7, 6}, {4, 5, 1, 0}, {5, 4, 6, 7}, {0, 1, 3, 2}}};

// A skin box whose corners are built around `centre` and turned about the
// pivot (Y and Z of it) by the pose; `place` then moves each point.
template <typename Place>
void skin_box(std::vector<Vertex>& out, const ModelPart& part, P3 centre, P3 pivot, float inflate, const Rects& rects,
              const PartPose& pose, std::uint32_t layer, float light, Place place) {
    std::array<P3, 8> c{};
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) {
            const float h = part.size[a] / 2 + inflate;
            // Bit a of the corner number picks the side on axis a: corner 5 (binary 101) is +X,
            // -Y, +Z, the numbering SKIN_BOX_CORNERS relies on.
            c[i][a] = centre[a] + ((i >> a) & 1 ? h : -h);
        }
    // An override replaces the swing but not the head pitch, which is still added on a part that
    // follows the head.
    float angle = pose.angle_override.value_or(pose.swing);
    if (part.pitches_with_head) angle += pose.head_pitch;
    std::array<P3, 6> normals = SKIN_BOX_NORMALS;
    // The pose turns about X alone, so x is left as it is; up to 0.001 rad the turn is skipped.
    if (std::abs(angle) > 0.001f) {
        const float ca = std::cos(angle), sa = std::sin(angle);
        for (P3& p : c) {
            const float dy = p[1] - pivot[1], dz = p[2] - pivot[2];
            p[1] = pivot[1] + dy * ca - dz * sa;
            p[2] = pivot[2] + dy * sa + dz * ca;
        }
        for (P3& n : normals) n = {n[0], n[1] * ca - n[2] * sa, n[1] * sa + n[2] * ca};
    }
    for (P3& p : c) p = place(p);
    for (P3& n : normals) {
        // Subtracting the point where the origin lands cancels the translation in place and leaves
        // only its turn on the normal.
        const P3 o = place(P3{0, 0, 0}), e = place(n);
        n = {e[0] - o[0], e[1] - o[1], e[2] - o[2]};
    }
    const std::size_t from = out.size();
    for (std::size_t f = 0; f < 6; ++f) {
        const auto& k = SKIN_BOX_CORNERS[f];
        push_skin_quad(out, normals[f], c[k[0]], c[k[1]], c[k[2]], c[k[3]], rects[f], layer);
    }
    // Starts at from because out may already hold other parts with their own light.
    for (std::size_t i = from; i < out.size(); ++i) out[i].light = light;
}

std::uint32_t held_key_layer(std::string_view key) { return texture_layer_of(key).value_or(0); }

// Turns every vertex of a list as p' = t + r * p, normals by r.
void turn_list(std::vector<Vertex>& v, const std::array<P3, 3>& r, P3 t) {
    auto mul = [&](P3 p) {
        return P3{r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2], r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2],
                  r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2]};
    };
    for (Vertex& x : v) {
        const P3 p = mul(x.position);
        x.position = {p[0] + t[0], p[1] + t[1], p[2] + t[2]};
        P3 n = mul(x.normal);
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Back to unit length; a zero or non-finite normal becomes zero instead of being divided
        // by its length.
        x.normal = len > 1e-12f && std::isfinite(len) ? P3{n[0] / len, n[1] / len, n[2] / len} : P3{0, 0, 0};
    }
}

}  // namespace

// A sine arch damped towards its end, so the swing rises faster than it falls: 0 at progress 0,
// about 0.69 rad near 0.35, 0.6 at 0.5 (1 * 0.5 * 1.2) and back to 0 at 1. Progress above 1 is
// held at 1; a negative one is not clamped.
float attack_angle(float progress) {
    const float p = std::min(progress, 1.0f);
    return std::sin(p * 3.14159265f) * (1 - p) * 1.2f;
}

void build_skin_part_vertices(float inflate, float yaw, float fade, std::vector<Vertex>& out, const ModelPart& part,
                              const Rects& rects, P3 position, const PartPose& pose, std::uint32_t skin_layer) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // The pivot's x is dropped because a turn about X does not use it.
    const P3 pivot{0, part.pivot[1], part.pivot[2]};
    skin_box(out, part, part.centre, pivot, inflate, rects, pose, skin_layer, fade, [&](P3 p) {
        return P3{p[0] * cy - p[2] * sy + position[0], p[1] + position[1], p[0] * sy + p[2] * cy + position[2]};
    });
}

void build_skin_part_local(float inflate, std::vector<Vertex>& out, const ModelPart& part, const Rects& rects,
                           const PartPose& pose, std::uint32_t skin_layer) {
    // With the box moved to the origin, the pivot has to move along: for the +X arm, 1.4 - 1.05
    // puts the shoulder at y 0.35.
    const P3 pivot{0, part.pivot[1] - part.centre[1], part.pivot[2] - part.centre[2]};
    skin_box(out, part, P3{0, 0, 0}, pivot, inflate, rects, pose, skin_layer, 1.0f, [](P3 p) { return p; });
}

AvatarVertices build_player_avatar_vertices_with(const PlayerState& state, std::uint32_t tick, std::uint32_t skin_layer,
                                                 const BlockRegistry& blocks, AvatarDrawOptions options, float attack,
                                                 float fade) {
    AvatarVertices out;
    // Six parts of 36 vertices each, doubled by the overlay: 6 * 36 * 2 = 432.
    out.skin.reserve(options.show_overlay ? 432 : 216);
    const float drop = (state.flags & 2) ? 0.25f : 0.0f;
    // With the added quarter turn, the model's -Z side points along +X at yaw 0.
    const float theta = state.yaw + 1.5707964f;
    const float ct = std::cos(theta), st = std::sin(theta);
    // The cycle advances 2.5 rad every 20 ticks. Each part adds its own phase below, so limbs with
    // phases 0 and 0.5 swing opposite ways.
    const float walk = static_cast<float>(tick) / 20.0f * 2.5f;
    const bool attacking = attack > 0;
    const float angle = attacking ? attack_angle(attack) : 0.0f;
    for (std::size_t k = 0; k < 6; ++k) {
        const ModelPart& part = PLAYER_MODEL[k];
        PartPose pose;
        if (state.anim_state == 1 && part.swings) pose.swing = 0.4f * std::sin(part.phase * 6.2831855f + walk);
        else if (state.anim_state == 2 && (k == 2 || k == 3)) pose.swing = -0.4f;
        else if (state.anim_state == 2 && (k == 4 || k == 5)) pose.swing = 0.5f;
        // Set even where the angle has come back to 0, so the attacking arm does not fall into the
        // walk swing.
        if (attacking && k == 3) pose.angle_override = angle;
        pose.head_pitch = state.pitch;
        const P3 off = explode_offset(k, options.explode);
        // The explode offset is in the model's frame and is turned with the body before it joins
        // the world position.
        const P3 at{state.x + off[0] * ct - off[2] * st, state.y - drop + off[1], state.z + off[0] * st + off[2] * ct};
        build_skin_part_vertices(0, theta, fade, out.skin, part, part_uv_rects(k, false), at, pose, skin_layer);
        if (options.show_overlay)
            build_skin_part_vertices(overlay_inflation(k, options.wide_overlay), theta, fade, out.skin, part,
                                     part_uv_rects(k, true), at, pose, skin_layer);
    }
    if (state.held_kind >= 1 && state.held_kind <= 3) {
        out.held = held_item_mesh(state.held_kind, state.held_id, blocks);
        // The item turns about the arm's shoulder height, 1.4: place makes y relative to it, turns
        // the point, then adds 1.4 back. Without an attack the item's centre sits 0.7 above the
        // feet and 0.375 towards the model's +X. Normals take the turns but none of the offsets.
        const float a = attacking ? angle : 0.0f;
        const float ca = std::cos(a), sa = std::sin(a);
        auto place = [&](P3 p, bool normal) {
            float y = normal ? p[1] : p[1] + 0.7f - 1.4f;
            float z = p[2];
            if (std::abs(a) > 0.001f) {
                const float y1 = y * ca - z * sa, z1 = y * sa + z * ca;
                y = y1;
                z = z1;
            }
            const float x = normal ? p[0] : p[0] + 0.375f;
            if (normal) return P3{ct * x - st * z, y, st * x + ct * z};
            return P3{ct * x - st * z + state.x, y + 1.4f + state.y - drop, st * x + ct * z + state.z};
        };
        for (Vertex& v : out.held) {
            v.position = place(v.position, false);
            v.normal = place(v.normal, true);
        }
    }
    return out;
}

void push_cuboid(std::vector<Vertex>& out, P3 size, std::uint32_t top, std::uint32_t side, std::uint32_t bottom) {
    push_box_faces(out, {-size[0] / 2, -size[1] / 2, -size[2] / 2}, {size[0] / 2, size[1] / 2, size[2] / 2},
                   {side, side, top, bottom, side, side});
}

std::vector<Vertex> held_item_mesh(std::uint16_t kind, std::uint16_t id, const BlockRegistry& blocks) {
    std::vector<Vertex> out;
    switch (kind) {
        case 1: {
            // An id past the end of the registry shows row 0.
            const std::uint16_t row = id < blocks.size() ? id : 0;
            push_cuboid(out, {0.4f, 0.4f, 0.4f}, blocks.tex_top(row), blocks.tex_side(row), blocks.tex_bottom(row));
            break;
        }
        case 2: {
            static const std::array<std::uint32_t, 5> TOOLS{held_key_layer("item/tool_wood"), held_key_layer("item/tool_stone"),
                                                            held_key_layer("item/tool_iron"), held_key_layer("item/tool_diamond"),
                                                            held_key_layer("item/zedaru")};
            // Ids from 4 up share the last entry.
            const std::uint32_t l = TOOLS[std::min<std::size_t>(id, 4)];
            push_cuboid(out, {0.12f, 0.6f, 0.12f}, l, l, l);
            break;
        }
        case 3: {
            static const std::uint32_t STICK = held_key_layer("item/stick");
            const std::uint32_t l = id < MATERIAL_COUNT ? material_texture(static_cast<MaterialId>(id)) : STICK;
            push_cuboid(out, {0.3f, 0.3f, 0.3f}, l, l, l);
            break;
        }
        default: break;
    }
    return out;
}

ViewmodelVertices build_viewmodel_vertices(std::uint16_t held_kind, std::uint16_t held_id, std::uint32_t skin_layer,
                                           const BlockRegistry& blocks, float bob, float swing) {
    ViewmodelVertices out;
    const ModelPart& arm = PLAYER_MODEL[3];
    PartPose still;
    // An override of 0 keeps the arm straight in its own frame; the swing comes in later through
    // the matrix.
    still.angle_override = 0.0f;
    build_skin_part_local(0, out.arm, arm, part_uv_rects(3, false), still, skin_layer);
    build_skin_part_local(0.015625f, out.arm, arm, part_uv_rects(3, true), still, skin_layer);
    if (held_kind != 0) {
        out.item = held_item_mesh(held_kind, held_id, blocks);
        // Held upright in the fist: the item's long side stands across the
        // reaching arm, so a tool rises from the hand instead of hiding in it.
        for (Vertex& v : out.item) {
            // A turn of -90° about X, then 0.35 down to the hand end of the arm (0.7 long and
            // centred on the origin) and 0.2 towards -Z.
            v.position = {v.position[0], v.position[2] - 0.35f, -v.position[1] - 0.2f};
            v.normal = {v.normal[0], v.normal[2], -v.normal[1]};
        }
    }
    // The fixed tilt of the arm: a turn of 22° about Y after -16° about X.
    constexpr std::array<P3, 3> R{{{0.927184f, -0.103256f, 0.360095f},
                                   {0.0f, 0.961262f, 0.275637f},
                                   {-0.374607f, -0.255566f, 0.891266f}}};
    // The arm reaches forward from the shoulder at rest: hanging straight
    // down, its hand and whatever it holds would sit below the bottom of the
    // view (55° high) and a tool would hide inside the arm. A turn about X
    // leaves the arm's side faces as the tilt gives them.
    constexpr float REST_REACH = 1.5f;
    // At swing 0 this is 1.5 rad, about 86°: the arm's down direction (0, -1, 0) goes to about (0,
    // -0.07, -1), which is forward in eye space before the tilt.
    const float cs = std::cos(swing + REST_REACH), ss = std::sin(swing + REST_REACH);
    // R·S as one matrix, with S the swing about X.
    std::array<P3, 3> m{};
    for (int i = 0; i < 3; ++i) m[i] = {R[i][0], R[i][1] * cs + R[i][2] * ss, -R[i][1] * ss + R[i][2] * cs};
    // p' = T + R(S(p - q) + q) = (T + Rq - RSq) + RS p, q the shoulder.
    const P3 q{0, 0.35f, 0};
    P3 t{0.58f + 0.25f * bob, -0.6f + bob, -0.9f};
    // Only the y of q is not zero, so Rq and RSq come down to the middle columns.
    for (int i = 0; i < 3; ++i) t[i] += R[i][1] * q[1] - m[i][1] * q[1];
    // Both lists take the same matrix and offset, which keeps the item fixed in the hand.
    turn_list(out.arm, m, t);
    turn_list(out.item, m, t);
    return out;
}

}  // namespace morvatel
