// Dropped items as the renderer draws them: one small textured sprite per
// item on the ground, bobbing gently so it reads as something to pick up.
#pragma once

#include <cstdint>
#include <vector>

#include "render/mesh.hpp"

namespace morvatel {

struct SimState;
struct Item;

namespace item_sprites {

// The texture layer an item is drawn with: a block's top face, a tool's
// material, a material's own picture where the pack has one.
std::uint32_t texture_layer(const Item& item, const SimState& sim);

// At most max_sprites sprites, nearest the viewer first.
std::vector<mesh::ParticleInstance> build(const SimState& sim, std::array<float, 3> viewer, double seconds,
                                          std::size_t max_sprites = 512);

}  // namespace item_sprites
}  // namespace morvatel
