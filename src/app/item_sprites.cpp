#include "app/item_sprites.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/texture_keys.hpp"
#include "entities/entity.hpp"
#include "sim/sim_state.hpp"

namespace morvatel::item_sprites {

namespace {

std::string snake_case(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

std::uint32_t layer_or(std::string_view key, std::uint32_t fallback) {
    return texture_layer_of(key).value_or(fallback);
}

}  // namespace

std::uint32_t texture_layer(const Item& item, const SimState& sim) {
    static const std::uint32_t generic = layer_or("item/grey_powder", 0);
    if (auto id = item.block_id()) return sim.registry.tex_top(*id);
    if (const Tool* t = item.as_tool()) {
        static const std::uint32_t tools[] = {layer_or("item/tool_wood", generic), layer_or("item/tool_stone", generic),
                                              layer_or("item/tool_iron", generic),
                                              layer_or("item/tool_diamond", generic), layer_or("item/zedaru", generic)};
        auto m = static_cast<std::size_t>(t->material);
        return m < std::size(tools) ? tools[m] : tools[2];
    }
    if (auto m = item.material_id())
        return layer_or("item/" + snake_case(material_name(*m)), generic);
    return generic;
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
            mesh::ParticleInstance s;
            s.pos_size = {p.x, p.y + 0.2f + bob, p.z, 0.14f};
            s.color = {1.0f, 1.0f, 1.0f, 1.0f};
            s.tex_layer = texture_layer(item.stack.item, sim);
            found.push_back({dx * dx + dy * dy + dz * dz, s});
        });
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.d2 < b.d2; });
    if (found.size() > max_sprites) found.resize(max_sprites);
    std::vector<mesh::ParticleInstance> out;
    out.reserve(found.size());
    for (const Found& f : found) out.push_back(f.sprite);
    return out;
}

}  // namespace morvatel::item_sprites
