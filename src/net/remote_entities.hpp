// Server state mirrored into the client's own world while joined: the mobs,
// dropped items and other players of the server's world (for drawing), and
// items the server hands to the local player.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include <optional>
#include <vector>

#include "entities/ecs.hpp"
#include "entities/mob.hpp"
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

struct RemoteMob {
    MobType kind = MobType::Cow;
    float x = 0, y = 0, z = 0;
    float yaw = 0;
    bool walking = false;  // moved since the last update, so its legs swing

    bool operator==(const RemoteMob&) const = default;
};

// The mob a wire kind stands for; carts and items are none.
std::optional<MobType> mob_type_of(EntityKind kind);

struct RemoteEntities {
    std::unordered_map<std::uint32_t, RemoteItem> items;
    std::unordered_map<std::uint32_t, RemoteMob> mobs;
    std::vector<PlayerState> players;  // the other players, from the latest state update

    void apply(std::span<const EntitySpawn> spawns, std::span<const EntityUpdate> updates,
               std::span<const std::uint32_t> despawns);
    void clear() {
        items.clear();
        mobs.clear();
        players.clear();
    }
};

namespace remote_entities {

// Adds the granted stack to the inventory; what does not fit is dropped at the
// player's feet in the client's world, so a grant is never lost.
void apply_inventory_grant(Inventory& inventory, EntityStore& entities, std::array<float, 3> player_pos,
                           std::uint8_t kind, std::uint16_t id, std::uint8_t count, const BlockRegistry& registry);

}  // namespace remote_entities
}  // namespace morvatel
