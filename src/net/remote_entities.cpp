#include "net/remote_entities.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "entities/entity.hpp"

namespace morvatel {

void RemoteItems::apply(std::span<const EntitySpawn> spawns, std::span<const EntityUpdate> updates,
                        std::span<const std::uint32_t> despawns) {
    for (const auto& s : spawns) {
        if (s.kind != EntityKind::Item || s.item_kind < 1 || s.item_kind > 3) continue;
        items[s.id] = RemoteItem{s.item_kind, s.item_id, s.x, s.y, s.z, s.item_count};
    }
    for (const auto& u : updates) {
        if (items.empty()) break;
        if (auto it = items.find(u.id); it != items.end()) {
            it->second.x = u.x;
            it->second.y = u.y;
            it->second.z = u.z;
        }
    }
    for (std::uint32_t id : despawns) items.erase(id);
}

namespace remote_entities {

void apply_inventory_grant(Inventory& inventory, EntityStore& entities, std::array<float, 3> player_pos,
                           std::uint8_t kind, std::uint16_t id, std::uint8_t count, const BlockRegistry& registry) {
    std::optional<Item> item;
    if (kind == 3 && id < MATERIAL_COUNT) item = Item::material(static_cast<MaterialId>(id));
    if (kind == 1 && id < registry.size()) item = Item::block(id);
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
