/*
 * Turns the item entities of a simulation state into textured sprites. build() visits the entities
 * once, keeps a sprite and its distance to the viewer for each, then sorts and cuts the list to
 * the cap. texture_layer() supplies the picture, with one shared layer for items that have none.
 */
#include "app/item_sprites.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/texture_keys.hpp"
#include "entities/entity.hpp"
#include "items/item_info.hpp"
#include "sim/sim_state.hpp"

namespace morvatel::item_sprites {

std::uint32_t texture_layer(const Item& item, const SimState& sim) {
    // Looked up on the first call and kept for later ones; layer 0 stands in if the key is
    // missing.
    static const std::uint32_t generic = texture_layer_of("item/grey_powder").value_or(0);
    return item_picture_layer(item, sim.registry).value_or(generic);
}

std::vector<mesh::ParticleInstance> build(const SimState& sim, std::array<float, 3> viewer, double seconds,
                                          std::size_t max_sprites) {
    struct Found {
        float d2;
        mesh::ParticleInstance sprite;
    };
    std::vector<Found> found;
    const_cast<EntityStore&>(sim.entities)
        .each<const ItemEntity, const Position>([&](Entity e, const ItemEntity& item, const Position& p) {
            float dx = p.x - viewer[0], dy = p.y - viewer[1], dz = p.z - viewer[2];
            // Each item bobs on its own phase so a pile does not move as one.
            float bob = 0.06f * static_cast<float>(std::sin(seconds * 2.5 + static_cast<double>(e.index % 17)));
            // The sprite swings between 0.14 and 0.26 above the item's position. Entities 1 and 18
            // share a phase, since 18 % 17 is 1.
            mesh::ParticleInstance s;
            s.pos_size = {p.x, p.y + 0.2f + bob, p.z, 0.14f};
            s.color = {1.0f, 1.0f, 1.0f, 1.0f};
            s.tex_layer = texture_layer(item.stack.item, sim);
            found.push_back({dx * dx + dy * dy + dz * dz, s});
        });
    // Squared distance gives the same order as distance without a root. Sorting comes before the
    // cut so that the farthest items are the ones dropped.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.d2 < b.d2; });
    if (found.size() > max_sprites) found.resize(max_sprites);
    std::vector<mesh::ParticleInstance> out;
    out.reserve(found.size());
    for (const Found& f : found) out.push_back(f.sprite);
    return out;
}

}  // namespace morvatel::item_sprites
