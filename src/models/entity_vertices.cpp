/*
 * Builds the per-frame triangle lists for everything in the world view that is not terrain: mobs,
 * dropped items, projectiles, carts and rig displays, from the local store and from remote
 * entities. Each builder appends boxes to a vertex list, places them, and then has light_entity
 * stamp block and sky light on the range it just added, so the start index must be taken before
 * the first box is pushed. The light channels double as signals: a light above 1.5 means a
 * self-lit vertex, and a negative sky light means a struck creature.
 * build_viewport_entity_vertices joins the lists into one and supplies the light and design
 * callbacks.
 */
#include "models/entity_vertices.hpp"

#include "models/cart_vertices.hpp"
#include "models/rigged_model.hpp"

#include <cmath>

#include "common/texture_keys.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "entities/villager.hpp"
#include "net/remote_entities.hpp"
#include "world/block.hpp"
#include "world/world.hpp"

namespace morvatel {

namespace {

using P3 = std::array<float, 3>;
using Layers3 = std::array<std::uint32_t, 3>;

// A key with no texture falls back to layer 0 instead of failing.
std::uint32_t layer(std::string_view key) { return texture_layer_of(key).value_or(0); }

// Squared distance, so callers compare against squared limits: 0.25 is half a block, 0.04 a fifth
// of one.
float d2(const P3& a, float x, float y, float z) {
    return (a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z);
}

// The five layers are looked up on the first call and kept for the rest of the run. The modulo
// keeps any value inside the table, so 5 wraps to the wood layer; callers with unchecked ids must
// reject them first.
std::uint32_t tool_layer(ToolMaterial m) {
    static const std::array<std::uint32_t, 5> LAYERS = {layer("item/tool_wood"), layer("item/tool_stone"),
                                                         layer("item/tool_iron"), layer("item/tool_diamond"),
                                                         layer("item/zedaru")};
    return LAYERS[static_cast<std::size_t>(m) % LAYERS.size()];
}

Layers3 same(std::uint32_t l) { return {l, l, l}; }

// Layers come back as top, side, bottom, the order push_item_drop_cube expects. kind() has to
// agree with the alternative held in value, because std::get throws on a mismatch.
Layers3 item_layers(const Item& item, const BlockRegistry& blocks) {
    switch (item.kind()) {
        case ItemKind::Block: {
            const std::uint16_t id = std::get<BlockItem>(item.value).id;
            return {blocks.tex_top(id), blocks.tex_side(id), blocks.tex_bottom(id)};
        }
        case ItemKind::Tool: return same(tool_layer(std::get<Tool>(item.value).material));
        case ItemKind::Material: return same(material_texture(std::get<MaterialId>(item.value)));
        case ItemKind::Plan: {
            const std::uint32_t paper = layer("blocks/blueprint_paper_top");
            return {paper, layer("blocks/architect_plaque_side"), paper};
        }
        case ItemKind::Armour: return same(layer("item/iron_ingot"));
    }
    return same(0);
}

}  // namespace

// The returned query holds a reference to the world, so it must not outlive it. The pair is block
// light first, sky light second, each on a 0 to 15 scale.
LightQuery world_light(const World& world) {
    return [&world](BlockPos p) {
        return std::pair<std::uint8_t, std::uint8_t>{world.block_light_at(p.x, p.y, p.z), world.sky_light_at(p.x, p.y, p.z)};
    };
}

// An index into TAVRIK_MODEL; reordering that list means changing this number too, or another part
// will glow.
constexpr std::size_t TAVRIK_AMULET_PART = 7;

// Samples one cell for the whole entity, 0.9 above its position, so standing slightly sunk into a
// floor does not pick the dark cell below: y 63.95 gives 64.85 and cell 64. An empty query means
// full light, 15 and 15.
void light_entity(std::vector<Vertex>& out, std::size_t from, P3 pos, const LightQuery& light) {
    const BlockPos cell{floor_to_i32(pos[0]), floor_to_i32(pos[1] + 0.9f), floor_to_i32(pos[2])};
    const auto [block, sky] = light ? light(cell) : std::pair<std::uint8_t, std::uint8_t>{15, 15};
    // Only vertices from this entity's start index are touched. A light above 1.5, such as the
    // amulet's 2.0, is left alone along with its sky light.
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i].light <= 1.5f) {
            out[i].light = static_cast<float>(block) / 15.0f;
            out[i].sky_light = static_cast<float>(sky) / 15.0f;
        }
}

// A struck creature's vertices carry their sky light as -1 - level, which the
// shader reads back as the level and a red tint; terrain never goes below 0.
void mark_hurt(std::vector<Vertex>& out, std::size_t from) {
    // The test for a non-negative level makes a second call harmless; without it, -2 would turn
    // back into 1. A level of 0 becomes -1 and a level of 1 becomes -2, so even a struck mob in
    // full darkness stays distinguishable.
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i].sky_light >= 0) out[i].sky_light = -1.0f - out[i].sky_light;
}

std::vector<Vertex> build_entity_model_vertices(EntityStore& store, std::uint32_t tick, P3 eye,
                                                const MobPartFaces& designs, const LightQuery& light) {
    std::vector<Vertex> out;
    // One allocation per frame: growing a list of a herd's vertices step by
    // step costs more than building them.
    std::size_t boxes = 0;
    // The required components match those of the drawing pass below, so both passes visit the same
    // entities. Mobs later skipped for being too near the eye are still counted, which only makes
    // the reservation a little large.
    store.each<const MobKind, const Position, const Velocity, const Hitbox, const MobAi, const Health,
               Opt<const TavrikMarker>>([&](Entity, const MobKind& k, const Position&, const Velocity&, const Hitbox&,
                                            const MobAi&, const Health&, const TavrikMarker* guide) {
        boxes += guide ? TAVRIK_MODEL.size() : mob_model(k.kind).size();
    });
    // Six faces of two triangles make 36 vertices per box, so ten mobs of six boxes reserve 2160.
    out.reserve(boxes * 36);
    const float t = static_cast<float>(tick) / 20.0f;
    store.each<const Position, const Velocity, const MobKind, const Hitbox, const MobAi, const Health, Opt<const Baby>,
               Opt<const TavrikMarker>>(
        [&](Entity, const Position& p, const Velocity& v, const MobKind& k, const Hitbox&, const MobAi& ai,
            const Health& hp, const Baby* baby, const TavrikMarker* guide) {
            if (d2(eye, p.x, p.y, p.z) < 0.25f) return;
            const std::size_t from = out.size();
            const float scale = baby ? 0.6f : 1.0f;
            const float yaw = ai.yaw + 1.5707964f;
            // Only horizontal speed counts, so a mob falling straight down keeps its legs still.
            const bool walking = std::sqrt(v.x * v.x + v.z * v.z) > 0.001f;
            const auto parts = guide ? std::span<const ModelPart>(TAVRIK_MODEL) : mob_model(k.kind);
            for (std::size_t j = 0; j < parts.size(); ++j) {
                const ModelPart& part = parts[j];
                PartPose pose;
                // Phase 0 and phase 0.5 lie half a turn apart, so those limbs swing in opposition.
                // At tick 12, t is 0.6 and the sine argument 1.5, giving about 0.4 for phase 0 and
                // -0.4 for phase 0.5. A full cycle takes about 50 ticks.
                if (walking && part.swings) pose.swing = 0.4f * std::sin(part.phase * 6.2831855f + 2.5f * t);
                // The guide keeps his own look whatever a design says of villagers.
                std::optional<std::array<std::uint32_t, 6>> faces;
                // Faces left empty make the part writer use the part's own layers.
                if (designs && !guide) faces = designs(k.kind, j, part);
                const std::size_t part_from = out.size();
                build_part_vertices(out, part, {p.x, p.y, p.z}, pose, faces, yaw, scale);
                // His amulet glows, so he is found in a dark hut.
                if (guide && j == TAVRIK_AMULET_PART)
                    for (std::size_t i = part_from; i < out.size(); ++i) out[i].light = 2.0f;
            }
            // One shared upward normal removes the difference in shading between the faces while
            // the flash lasts.
            if (hp.hurt_flash_ticks != 0)
                for (std::size_t i = from; i < out.size(); ++i) out[i].normal = {0, 1, 0};
            // The glow squid keeps whatever light the part writer gave it, so it does not darken
            // with its surroundings.
            if (k.kind != MobType::GlowSquid) light_entity(out, from, {p.x, p.y, p.z}, light);
            // Has to follow light_entity, which writes plain sky levels and would erase the mark.
            if (hp.hurt_flash_ticks != 0) mark_hurt(out, from);
        });
    return out;
}

// The bob moves the centre between 0.12 and 0.24 above the position; with a half edge of 0.1 the
// cube's underside stays at least 0.02 clear of it. The cube is built around the origin so that it
// spins about its own axis before being moved.
void push_item_drop_cube(std::vector<Vertex>& out, Layers3 layers, P3 pos, float time, float light, float sky_light) {
    const std::size_t from = out.size();
    const P3 c{pos[0], pos[1] + 0.18f + 0.06f * std::sin(2 * time), pos[2]};
    push_box_faces(out, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f},
                   {layers[1], layers[1], layers[0], layers[2], layers[1], layers[1]});
    const float a = 0.9f * time, ca = std::cos(a), sa = std::sin(a);
    for (std::size_t i = from; i < out.size(); ++i) {
        P3& q = out[i].position;
        q = {q[0] * ca - q[2] * sa + c[0], q[1] + c[1], q[0] * sa + q[2] * ca + c[2]};
        out[i].light = light;
        out[i].sky_light = sky_light;
    }
}

std::vector<Vertex> build_item_entity_vertices(EntityStore& store, const BlockRegistry& blocks, std::uint32_t tick,
                                               P3 eye, const LightQuery& light) {
    std::vector<Vertex> out;
    const float t = static_cast<float>(tick) / 20.0f;
    store.each<const Position, const ItemEntity>([&](Entity, const Position& p, const ItemEntity& item) {
        if (d2(eye, p.x, p.y, p.z) < 0.05f) return;
        const std::size_t from = out.size();
        // The light of 1 and sky light of 0 are placeholders that light_entity overwrites; a light
        // above 1.5 here would be kept instead.
        push_item_drop_cube(out, item_layers(item.stack.item, blocks), {p.x, p.y, p.z}, t, 1, 0);
        light_entity(out, from, {p.x, p.y, p.z}, light);
    });
    return out;
}

std::vector<Vertex> build_remote_item_vertices(const RemoteEntities& remote, const BlockRegistry& blocks,
                                               std::uint32_t tick, P3 eye, const LightQuery& light) {
    std::vector<Vertex> out;
    const float t = static_cast<float>(tick) / 20.0f;
    for (const auto& [id, item] : remote.items) {
        if (d2(eye, item.x, item.y, item.z) < 0.05f) continue;
        Layers3 layers{};
        // Remote items arrive as bare numbers, so each id is range-checked before it indexes a
        // table or is cast to an enum. An unknown kind or id skips the item, since continue here
        // moves on to the next loop entry.
        switch (item.item_kind) {
            case 1:
                if (item.item_id >= blocks.size()) continue;
                layers = {blocks.tex_top(item.item_id), blocks.tex_side(item.item_id), blocks.tex_bottom(item.item_id)};
                break;
            case 2:
                // Without this check tool_layer would wrap the id and draw a wrong tool material.
                if (item.item_id >= 5) continue;
                layers = same(tool_layer(static_cast<ToolMaterial>(item.item_id)));
                break;
            case 3:
                if (item.item_id >= MATERIAL_COUNT) continue;
                layers = same(material_texture(static_cast<MaterialId>(item.item_id)));
                break;
            default: continue;
        }
        const std::size_t from = out.size();
        push_item_drop_cube(out, layers, {item.x, item.y, item.z}, t, 1, 0);
        light_entity(out, from, {item.x, item.y, item.z}, light);
    }
    return out;
}

std::vector<Vertex> build_remote_body_vertices(const RemoteEntities& remote, std::uint32_t tick, P3 eye,
                                               const LightQuery& light) {
    std::vector<Vertex> out;
    const float t = static_cast<float>(tick) / 20.0f;
    // Uses the same gait formula as the store's mobs, but walking comes as a flag rather than from
    // velocity, the scale is fixed at 1 and the parts keep their own layers.
    auto pose_body = [&](std::span<const ModelPart> parts, P3 pos, float yaw, bool walking, bool self_lit) {
        if (d2(eye, pos[0], pos[1], pos[2]) < 0.25f) return;
        const std::size_t from = out.size();
        for (const ModelPart& part : parts) {
            PartPose pose;
            if (walking && part.swings) pose.swing = 0.4f * std::sin(part.phase * 6.2831855f + 2.5f * t);
            build_part_vertices(out, part, pos, pose, std::nullopt, yaw, 1.0f);
        }
        if (!self_lit) light_entity(out, from, pos, light);
    };
    for (const auto& [id, mob] : remote.mobs)
        pose_body(mob_model(mob.kind), {mob.x, mob.y, mob.z}, mob.yaw + 1.5707964f, mob.walking,
                  mob.kind == MobType::GlowSquid);
    return out;
}

std::vector<Vertex> build_projectile_vertices(EntityStore& store, P3 eye, const LightQuery& light) {
    std::vector<Vertex> out;
    // Looked up once per call, since every projectile shares this layer on all six faces.
    const std::uint32_t arrow = layer("item/arrow");
    store.each<const Position, const Velocity, const ProjectileEntity>(
        [&](Entity, const Position& p, const Velocity& v, const ProjectileEntity&) {
            if (d2(eye, p.x, p.y, p.z) < 0.04f) return;
            const std::size_t from = out.size();
            push_box_faces(out, {-0.03f, -0.03f, -0.25f}, {0.03f, 0.03f, 0.25f}, {arrow, arrow, arrow, arrow, arrow, arrow});
            const float yaw = std::atan2(-v.x, -v.z);
            const float pitch = std::atan2(-v.y, std::max(std::sqrt(v.x * v.x + v.z * v.z), 0.0001f));
            const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
            for (std::size_t i = from; i < out.size(); ++i) {
                P3& q = out[i].position;
                const float y1 = q[1] * cp - q[2] * sp, z1 = q[1] * sp + q[2] * cp;
                q = {q[0] * cy - z1 * sy + p.x, y1 + p.y, q[0] * sy + z1 * cy + p.z};
            }
            light_entity(out, from, {p.x, p.y, p.z}, light);
        });
    return out;
}

// The lookup keeps a reference to the registry, which must outlive it. With no mob designs it
// returns an empty function, which spares the caller a call per part.
MobPartFaces mob_design_lookup(const OverrideRegistry& designs) {
    if (designs.mob_layers.empty()) return {};
    return [&designs](MobType mob, std::size_t index, const ModelPart& part) -> std::optional<std::array<std::uint32_t, 6>> {
        // The design face index of each box face +X, -X, +Y, -Y, +Z, -Z.
        constexpr std::array<std::size_t, 6> design_face{4, 5, 0, 1, 3, 2};
        // The registry takes the part index as one byte; 256 would wrap to 0 and fetch the design
        // of the first part.
        if (index > 255) return std::nullopt;
        std::array<std::uint32_t, 6> stock{};
        // The stock layers go in by design order and the answer is read back through the same
        // table, so the two mappings cancel: the box's +X layer sits in slot 4 both ways.
        for (std::size_t b = 0; b < 6; ++b) stock[design_face[b]] = part.face_layers[b];
        auto found = designs.mob_part_faces(static_cast<std::uint8_t>(mob), static_cast<std::uint8_t>(index), stock);
        if (!found) return std::nullopt;
        std::array<std::uint32_t, 6> box{};
        for (std::size_t b = 0; b < 6; ++b) box[b] = (*found)[design_face[b]];
        return box;
    };
}

std::vector<Vertex> build_viewport_entity_vertices(EntityStore& store, const World& world, const BlockRegistry& blocks,
                                                   const RemoteEntities* remote, std::uint32_t tick, P3 eye) {
    const LightQuery light = world_light(world);
    std::vector<Vertex> out = build_entity_model_vertices(store, tick, eye, mob_design_lookup(world.overrides), light);
    auto append = [&](std::vector<Vertex> more) { out.insert(out.end(), more.begin(), more.end()); };
    append(build_item_entity_vertices(store, blocks, tick, eye, light));
    // A null remote pointer leaves out both remote bodies and remote items.
    if (remote) {
        append(build_remote_body_vertices(*remote, tick, eye, light));
        if (!remote->items.empty()) append(build_remote_item_vertices(*remote, blocks, tick, eye, light));
    }
    append(build_projectile_vertices(store, eye, light));
    append(build_cart_vertices(store, eye, light));
    append(build_rig_display_vertices(world.rig_displays, blocks, tick, light));
    return out;
}

std::vector<Vertex> build_rig_display_vertices(std::span<const RigDisplay> displays, const BlockRegistry& blocks,
                                               std::uint32_t tick, const LightQuery& light) {
    std::vector<Vertex> out;
    const float t = static_cast<float>(tick) / 20.0f;
    for (const RigDisplay& d : displays) {
        // Picks the same cell as light_entity, but the light is read before building because the
        // rig writer takes it as arguments.
        const BlockPos cell{floor_to_i32(d.pos[0]), floor_to_i32(d.pos[1] + 0.9f), floor_to_i32(d.pos[2])};
        const auto [block, sky] = light ? light(cell) : std::pair<std::uint8_t, std::uint8_t>{15, 15};
        build_rigged_vertices(out, d.rig, blocks, d.pos, d.yaw, t, static_cast<float>(block) / 15.0f,
                              static_cast<float>(sky) / 15.0f);
    }
    return out;
}

}  // namespace morvatel
