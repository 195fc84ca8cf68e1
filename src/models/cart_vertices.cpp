/*
 * Builds lit triangle lists for rail carts from two sources, the entity store and the map that
 * RemoteCarts::apply keeps up to date. Both builders skip carts at the eye and pass the rest to
 * push_lit_cart, which appends the five boxes and then lights just those vertices. The two results
 * look alike because they share this path.
 */
#include "models/cart_vertices.hpp"

#include <cmath>

#include "common/texture_keys.hpp"
#include "entities/cart.hpp"
#include "entities/entity.hpp"

namespace morvatel {

namespace {

using P3 = std::array<float, 3>;

struct CartBox {
    P3 centre;
    P3 half;
    bool wheel;
};

// Heights count up from the cart's position: the tub spans 0.12 to 0.56 and the wheels 0 to 0.24.
constexpr std::array<CartBox, 5> CART_BOXES = {{
    {{0, 0.34f, 0}, {0.4f, 0.22f, 0.34f}, false},
    {{0.34f, 0.12f, 0.3f}, {0.06f, 0.12f, 0.12f}, true},
    {{-0.34f, 0.12f, 0.3f}, {0.06f, 0.12f, 0.12f}, true},
    {{0.34f, 0.12f, -0.3f}, {0.06f, 0.12f, 0.12f}, true},
    {{-0.34f, 0.12f, -0.3f}, {0.06f, 0.12f, 0.12f}, true},
}};

bool too_close(const P3& eye, P3 p) {
    const float dx = eye[0] - p[0], dy = eye[1] - p[1], dz = eye[2] - p[2];
    return dx * dx + dy * dy + dz * dz < 0.02f;
}

void push_lit_cart(std::vector<Vertex>& out, P3 pos, float facing, const LightQuery& light) {
    // light_entity needs the index of this cart's first vertex, since out may already hold other
    // carts.
    const std::size_t from = out.size();
    push_cart_model(out, pos, facing);
    light_entity(out, from, pos, light);
}

}  // namespace

// Spawns go first so that an update in the same batch finds its cart, and despawns last, so an id
// in both lists ends up gone. A repeated spawn replaces the stored cart.
void RemoteCarts::apply(std::span<const EntitySpawn> spawns, std::span<const EntityUpdate> updates,
                        std::span<const std::uint32_t> despawns) {
    for (const EntitySpawn& s : spawns)
        if (s.kind == EntityKind::Cart) carts[s.id] = RemoteCart{s.x, s.y, s.z, s.yaw};
    for (const EntityUpdate& u : updates) {
        if (carts.empty()) break;
        // Updates also cover entities that are not carts; an unknown id is ignored and does not
        // create one.
        if (auto it = carts.find(u.id); it != carts.end()) it->second = RemoteCart{u.x, u.y, u.z, u.yaw};
    }
    for (std::uint32_t id : despawns) carts.erase(id);
}

void push_cart_model(std::vector<Vertex>& out, P3 position, float facing) {
    static const std::uint32_t planks = texture_layer_of("blocks/oak_planks").value_or(0);
    static const std::uint32_t log_top = texture_layer_of("blocks/oak_log_top").value_or(0);
    const float c = std::cos(facing), s = std::sin(facing);
    for (const CartBox& b : CART_BOXES) {
        const std::size_t from = out.size();
        const std::uint32_t l = b.wheel ? log_top : planks;
        push_box_faces(out, {b.centre[0] - b.half[0], b.centre[1] - b.half[1], b.centre[2] - b.half[2]},
                       {b.centre[0] + b.half[0], b.centre[1] + b.half[1], b.centre[2] + b.half[2]},
                       {l, l, l, l, l, l});
        // Each box is turned about the cart's vertical axis, not its own centre, so the wheels
        // stay under the tub's corners.
        for (std::size_t i = from; i < out.size(); ++i) {
            P3& q = out[i].position;
            q = {q[0] * c - q[2] * s + position[0], q[1] + position[1], q[0] * s + q[2] * c + position[2]};
        }
    }
}

std::vector<Vertex> build_cart_vertices(EntityStore& store, P3 eye, const LightQuery& light) {
    std::vector<Vertex> out;
    store.each<const Position, const CartData>([&](Entity, const Position& p, const CartData& c) {
        if (too_close(eye, {p.x, p.y, p.z})) return;
        push_lit_cart(out, {p.x, p.y, p.z}, c.facing, light);
    });
    return out;
}

std::vector<Vertex> build_remote_cart_vertices(const RemoteCarts& carts, P3 eye, const LightQuery& light) {
    std::vector<Vertex> out;
    for (const auto& [id, c] : carts.carts) {
        (void)id;
        if (too_close(eye, {c.x, c.y, c.z})) continue;
        push_lit_cart(out, {c.x, c.y, c.z}, c.facing, light);
    }
    return out;
}

}  // namespace morvatel
