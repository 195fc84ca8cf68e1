// Server state mirrored into the client's own world while joined: the dropped
// items lying in the server's world (for drawing), and items the server hands
// to the local player.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "entities/ecs.hpp"
#include "items/inventory.hpp"
#include "net/protocol.hpp"
#include "world/block.hpp"

namespace morvatel {

struct RemoteItem {
    std::uint8_t item_kind = 0;  // 1 block, 2 tool, 3 material
    std::uint16_t item_id = 0;
    float x = 0, y = 0, z = 0;
    std::uint8_t item_count = 0;

    bool operator==(const RemoteItem&) const = default;
};

struct RemoteItems {
    std::unordered_map<std::uint32_t, RemoteItem> items;

    void apply(std::span<const EntitySpawn> spawns, std::span<const EntityUpdate> updates,
               std::span<const std::uint32_t> despawns);
    void clear() { items.clear(); }
};

namespace remote_entities {

// Adds the granted stack to the inventory; what does not fit is dropped at the
// player's feet in the client's world, so a grant is never lost.
void apply_inventory_grant(Inventory& inventory, EntityStore& entities, std::array<float, 3> player_pos,
                           std::uint8_t kind, std::uint16_t id, std::uint8_t count, const BlockRegistry& registry);

}  // namespace remote_entities
}  // namespace morvatel
