// Rail carts as a tub on four wheels turned to their heading: the local
// world's carts, and while joined the server's carts as the client mirrors them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/vertex.hpp"
#include "models/entity_vertices.hpp"
#include "net/protocol.hpp"

namespace morvatel {

class EntityStore;

struct RemoteCart {
    float x = 0, y = 0, z = 0;
    float facing = 0;
    bool operator==(const RemoteCart&) const = default;
};

// The server's carts by protocol id, kept from its state updates.
struct RemoteCarts {
    std::unordered_map<std::uint32_t, RemoteCart> carts;

    void apply(std::span<const EntitySpawn> spawns, std::span<const EntityUpdate> updates,
               std::span<const std::uint32_t> despawns);
    void clear() { carts.clear(); }
};

// The five boxes of one cart at the position, turned by the facing (unlit).
void push_cart_model(std::vector<Vertex>& out, std::array<float, 3> position, float facing);

// Carts more than about 0.14 from the eye, lit from the world at their body.
std::vector<Vertex> build_cart_vertices(EntityStore& store, std::array<float, 3> eye, const LightQuery& light);
std::vector<Vertex> build_remote_cart_vertices(const RemoteCarts& carts, std::array<float, 3> eye,
                                               const LightQuery& light);

}  // namespace morvatel
