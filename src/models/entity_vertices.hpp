// Per viewport and frame: the world's mobs, dropped items and projectiles as
// triangles for the renderer's entity pass. Builders read the store, light
// each entity from the world at its body and return a fresh list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "common/vertex.hpp"
#include "models/entity_model.hpp"
#include "world/designs.hpp"
#include "world/rig_display.hpp"

namespace morvatel {

class EntityStore;
class BlockRegistry;
struct World;
struct RemoteEntities;

// Block light and sky light (0..15) of a cell.
using LightQuery = std::function<std::pair<std::uint8_t, std::uint8_t>(BlockPos)>;
LightQuery world_light(const World& world);
// Vertices from `from` on that are not self-lit take the world's light at the
// body of an entity standing at `pos`.
void light_entity(std::vector<Vertex>& out, std::size_t from, std::array<float, 3> pos, const LightQuery& light);

// The six face layers a design gives a mob part, or none.
using MobPartFaces = std::function<std::optional<std::array<std::uint32_t, 6>>(MobType, std::size_t, const ModelPart&)>;

// Mobs more than 0.5 from the eye: legs swing while they walk, babies are
// 0.6 size, the hurt face upwards, glow squids ignore the dark.
// A registry's mob part designs as a lookup; designs list faces in block
// order, parts in box order, so faces are matched by direction.
MobPartFaces mob_design_lookup(const OverrideRegistry& designs);

std::vector<Vertex> build_entity_model_vertices(EntityStore& store, std::uint32_t tick, std::array<float, 3> eye,
                                                const MobPartFaces& designs, const LightQuery& light);
std::vector<Vertex> build_item_entity_vertices(EntityStore& store, const BlockRegistry& blocks, std::uint32_t tick,
                                               std::array<float, 3> eye, const LightQuery& light);
// The server's dropped items while joined; unknown ids draw nothing.
std::vector<Vertex> build_remote_item_vertices(const RemoteEntities& remote, const BlockRegistry& blocks, std::uint32_t tick,
                                               std::array<float, 3> eye, const LightQuery& light);
// The server's mobs while joined, posed as the local builders pose them.
std::vector<Vertex> build_remote_body_vertices(const RemoteEntities& remote, std::uint32_t tick,
                                               std::array<float, 3> eye, const LightQuery& light);
std::vector<Vertex> build_projectile_vertices(EntityStore& store, std::array<float, 3> eye, const LightQuery& light);

// One spinning, bobbing item cube of edge 0.2; layers (top, side, bottom).
void push_item_drop_cube(std::vector<Vertex>& out, std::array<std::uint32_t, 3> layers, std::array<float, 3> position,
                         float time, float light, float sky_light);

// The world's creatures built in the Rig Studio, each lit by its own cell.
std::vector<Vertex> build_rig_display_vertices(std::span<const RigDisplay> displays, const BlockRegistry& blocks,
                                               std::uint32_t tick, const LightQuery& light);

// What one viewport draws in the entity pass, in drawing order: mobs, dropped
// items, the server's mobs and dropped items (remote may be null),
// projectiles, carts, rig displays.
std::vector<Vertex> build_viewport_entity_vertices(EntityStore& store, const World& world, const BlockRegistry& blocks,
                                                   const RemoteEntities* remote, std::uint32_t tick,
                                                   std::array<float, 3> eye);

}  // namespace morvatel
