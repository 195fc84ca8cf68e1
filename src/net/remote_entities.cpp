#include "net/remote_entities.hpp"

#include <algorithm>
#include <cmath>

#include "common/log.hpp"
#include "entities/entity.hpp"
#include "items/survival_items.hpp"
#include "world/block_ids.hpp"

namespace morvatel {

std::optional<MobType> mob_type_of(EntityKind kind) {
    // Cart sits between Knight and Fish on the wire, so later mobs shift by one.
    const auto v = static_cast<std::uint32_t>(kind);
    if (v < 19) return static_cast<MobType>(v);
    if (v > 19 && v <= MOB_TYPE_COUNT) return static_cast<MobType>(v - 1);
    return std::nullopt;
}

namespace {

bool finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

}  // namespace

void RemoteEntities::apply(std::span<const EntitySpawn> spawns, std::span<const EntityUpdate> updates,
                           std::span<const std::uint32_t> despawns) {
    // An id is one entity: a spawn replaces whatever held the id before.
    for (const auto& s : spawns) {
        if (!finite(s.x, s.y, s.z)) continue;
        if (s.kind == EntityKind::Item) {
            if (s.item_kind < 1 || s.item_kind > 3) continue;
            mobs.erase(s.id);
            items[s.id] = RemoteItem{s.item_kind, s.item_id, s.x, s.y, s.z, s.item_count};
        } else if (auto kind = mob_type_of(s.kind)) {
            items.erase(s.id);
            mobs[s.id] = RemoteMob{*kind, s.x, s.y, s.z, std::isfinite(s.yaw) ? s.yaw : 0.0f, false};
        }
    }
    for (const auto& u : updates) {
        if (!finite(u.x, u.y, u.z)) continue;
        if (auto it = items.find(u.id); it != items.end()) {
            it->second.x = u.x;
            it->second.y = u.y;
            it->second.z = u.z;
        } else if (auto m = mobs.find(u.id); m != mobs.end()) {
            RemoteMob& mob = m->second;
            mob.walking = u.state != 0;
            mob.x = u.x;
            mob.y = u.y;
            mob.z = u.z;
            if (std::isfinite(u.yaw)) mob.yaw = u.yaw;
        }
    }
    for (std::uint32_t id : despawns) {
        items.erase(id);
        mobs.erase(id);
    }
}

namespace remote_entities {

void apply_inventory_grant(Inventory& inventory, EntityStore& entities, std::array<float, 3> player_pos,
                           std::uint8_t kind, std::uint16_t id, std::uint8_t count, const BlockRegistry& registry) {
    std::optional<Item> item;
    if (kind == 3 && id < MATERIAL_COUNT) item = Item::material(static_cast<MaterialId>(id));
    // Air is no item, and a block the world alone makes (fire, a lit
    // furnace, an ore) is none a survival bag can hold.
    if (kind == 1 && id < registry.size() && survival_items::holds_block(id)) item = Item::block(id);
    if (!item) {
        log::get("morvatel_engine::remote_entities")
            ->warn("InventoryGrant with undecodable stack (kind {}, id {}) — dropped", kind, id);
        return;
    }
    if (count == 0) return;
    // A server may grant more than one stack holds; hand it over stack by stack.
    std::uint8_t limit = std::max<std::uint8_t>(1, item->stack_limit());
    for (std::uint32_t left = count; left > 0;) {
        auto part = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, limit));
        left -= part;
        if (auto rest = inventory.add_item(ItemStack{*item, part}); rest && rest->count > 0)
            spawn_item(entities, player_pos, *rest, id);
    }
}

}  // namespace remote_entities
}  // namespace morvatel
