/*
 * Straps a chest onto a kept donkey or mule, hands out its slots and takes it off again. The pack
 * lives in the animal's HorseData: use_on_pack_animal fills it, open_pack_of points into it, and
 * remove_pack clears it through try_unequip_pack before giving a chest item back. No pack and an
 * empty pack are different states, and only an empty pack can come off.
 */
#include "sim/creatures/packs.hpp"

#include <algorithm>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "sim/creatures/combat.hpp"
#include "world/block_ids.hpp"

namespace morvatel::sim::packs {

namespace {

constexpr std::uint32_t SALT_PACK_CHEST = 0x9ac4u;

bool pack_holder_has_chest(const PlayerRecord& p) {
    // The number indexes the slots below, so one outside the hotbar has to be turned away first.
    if (p.hotbar_slot >= HOTBAR_SLOTS) return false;
    const Slot& s = p.inventory.slots[p.hotbar_slot];
    return s && s->item == Item::block(block::CHEST);
}

bool pack_holder_hand_empty(const PlayerRecord& p) { return p.hotbar_slot < HOTBAR_SLOTS && !p.inventory.slots[p.hotbar_slot]; }

bool pack_slots_empty(const ChestData& pack) {
    return std::none_of(pack.slots.begin(), pack.slots.end(), [](const Slot& s) { return s.has_value(); });
}

}  // namespace

bool carries_packs(MobType kind) { return kind == MobType::Donkey || kind == MobType::Mule; }

PackUse use_on_pack_animal(SimState& sim, PlayerRecord& p, bool sneaking) {
    if (p.riding || p.mount) return {};
    const bool chest = pack_holder_has_chest(p);
    const bool open = sneaking && pack_holder_hand_empty(p);
    // The two cannot both hold, as one needs a filled slot and the other an empty one; with
    // neither, the target search is skipped.
    if (!chest && !open) return {};
    auto target = combat::find_use_target(sim.entities, p, [&](Entity e, MobType kind) {
        const HorseData* kept = sim.entities.get<HorseData>(e);
        return carries_packs(kind) && kept && kept->kept_by;
    });
    if (!target) return {};
    HorseData* h = sim.entities.get<HorseData>(target->entity);
    // Only an animal someone has ridden carries a pack; for any other the
    // chest stays in hand and the click goes on.
    if (!h || !h->kept_by) return {};
    if (chest) {
        // Refused before the inventory is touched, so an animal that already has a pack costs the
        // player no chest.
        if (h->pack) return {};
        h->pack = ChestData::for_tier(ChestTier::Basic);
        (void)p.inventory.take_block_from_hotbar(p.hotbar_slot);
        return {true, std::pair<std::string, double>{EQUIPPED_TEXT, 2.0}, USE_COOLDOWN, std::nullopt};
    }
    if (!h->pack) return {};
    const Position* at = sim.entities.get<Position>(target->entity);
    // An animal without a position still opens, with a default cell; the entity beside it is what
    // open_pack_of needs.
    const BlockPos cell = at ? BlockPos{floor_to_i32(at->x), floor_to_i32(at->y), floor_to_i32(at->z)} : BlockPos{};
    return {true, std::nullopt, USE_COOLDOWN, OpenPack{target->entity, cell}};
}

Unequip try_unequip_pack(EntityStore& store, Entity animal) {
    if (!store.contains(animal)) return Unequip::NoPack;
    HorseData* h = store.get<HorseData>(animal);
    if (!h || !h->kept_by || !h->pack) return Unequip::NoPack;
    // The reset below would destroy the contents, so a single filled slot is enough to refuse.
    if (!pack_slots_empty(*h->pack)) return Unequip::NotEmpty;
    h->pack.reset();
    return Unequip::Removed;
}

std::optional<std::pair<std::string, double>> remove_pack(SimState& sim, PlayerRecord& p, Entity animal) {
    // The pack is gone before the chest is handed over, so a repeated request finds no pack and
    // yields no second chest.
    if (try_unequip_pack(sim.entities, animal) != Unequip::Removed) return std::nullopt;
    auto rest = p.inventory.add_item({Item::block(block::CHEST), 1});
    if (rest && rest->count > 0) {
        std::array<float, 3> at = combat::eye_of(p);
        if (const Position* pos = sim.entities.get<Position>(animal)) at = {pos->x, pos->y, pos->z};
        spawn_item(sim.entities, at, *rest, SALT_PACK_CHEST ^ static_cast<std::uint32_t>(sim.clock.tick_count));
    }
    return std::pair<std::string, double>{REMOVED_TEXT, 2.0};
}

// The pointer leads into the animal's own component, so fetch it anew instead of keeping it across
// a removal of the pack.
ChestData* open_pack_of(EntityStore& store, Entity animal) {
    if (!store.contains(animal)) return nullptr;
    HorseData* h = store.get<HorseData>(animal);
    return h && h->pack ? &*h->pack : nullptr;
}

}  // namespace morvatel::sim::packs
