#include "save/player_items.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "save/save.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {

namespace {

bool item_exists(const Item& item) {
    if (auto id = item.block_id()) return *id != block::AIR && *id < BLOCK_COUNT;
    if (auto m = item.material_id()) return static_cast<std::uint32_t>(*m) < MATERIAL_COUNT;
    return true;  // tools, plans and armour are checked as they are read
}

std::string said(std::size_t dropped, std::size_t cut) {
    std::string changed;
    if (dropped)
        changed = fmt::format("{} item{} that do{} not exist dropped", dropped, dropped == 1 ? "" : "s",
                              dropped == 1 ? "es" : "");
    if (cut) {
        if (!changed.empty()) changed += ", ";
        changed += fmt::format("{} stack{} cut to {} limit", cut, cut == 1 ? "" : "s", cut == 1 ? "its" : "their");
    }
    return changed;
}

}  // namespace

// Counts are left alone: a shop's goods count units, and these records let a
// slot hold what its count can say.
std::string sanitise_stored_items(WorldSave& save) {
    std::size_t dropped = 0;
    auto check = [&](Slot& slot) {
        if (slot && !item_exists(slot->item)) {
            slot.reset();
            ++dropped;
        }
    };
    auto check_all = [&](std::vector<Slot>& slots) { std::ranges::for_each(slots, check); };
    auto check_furnace = [&](FurnaceData& f) {
        check(f.input);
        check(f.fuel);
        check(f.output);
    };
    for (auto& e : save.chests) check_all(e.data.slots);
    for (auto& e : save.furnaces) check_furnace(e.data);
    for (auto& e : save.graves) check_all(e.data.slots);
    for (auto& e : save.dispensers) check_all(e.data.contents.slots);
    for (auto& e : save.item_frames) check(e.data.item);
    for (auto& e : save.auctions) check(e.data.offering);
    for (auto& e : save.vendors) {
        check(e.data.goods);
        check(e.data.barter_request);
    }
    for (auto& e : save.composters) {
        check(e.data.input);
        check(e.data.secondary);
        check(e.data.output);
    }
    for (auto& e : save.power_devices)
        if (e.data.burner) check_furnace(*e.data.burner);
    for (auto& cart : save.carts) check_all(cart.cargo.slots);
    for (auto& pet : save.tamed_pets)
        if (auto* steed = std::get_if<SavedTamedPetData::Steed2>(&pet.data.value); steed && steed->pack)
            check_all(steed->pack->slots);
    return said(dropped, 0);
}

std::string sanitise_player_items(PlayerSaveData& record) {
    std::size_t dropped = 0, cut = 0;
    for (SavedSlot& saved : record.inventory) {
        const auto* m = std::get_if<SavedSlot::Material>(&saved.value);
        const auto* t = std::get_if<Tool>(&saved.value);
        const auto* a = std::get_if<ArmourItem>(&saved.value);
        if ((m && m->material_id == UNKNOWN_MATERIAL) || (t && !is_known(*t)) || (a && !is_known(*a))) {
            saved = SavedSlot::empty();
            ++dropped;
            continue;
        }
        Slot slot = save::slot_of(saved);
        if (!slot) continue;
        if (!item_exists(slot->item)) {
            saved = SavedSlot::empty();
            ++dropped;
        } else if (slot->count > slot->item.stack_limit()) {
            slot->count = slot->item.stack_limit();
            saved = save::saved_slot_of(slot);
            ++cut;
        }
    }
    for (auto& worn : record.armour_slots)
        if (worn && !is_known(worn->piece)) {
            worn.reset();
            ++dropped;
        }
    return said(dropped, cut);
}

}  // namespace morvatel
