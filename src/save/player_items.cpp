/*
 * Brings the items and bodies of a record that has just been read within what this build can hold,
 * changing the record in place. Both item passes share one test for whether an item exists, one
 * cut for wear and one tally, which becomes the text handed back. World storage is walked
 * container by container, while a player's slots are first turned into live slots so that their
 * stack limit can be asked. Pets and carts are moved, not dropped. The returned text is empty when
 * there is nothing to report.
 */
#include "save/player_items.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "save/save.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/physics.hpp"

namespace morvatel {

namespace {

// Air counts as no item, and BLOCK_COUNT and MATERIAL_COUNT are exclusive bounds, so the last id
// accepted is one below each.
bool item_exists(const Item& item) {
    if (auto id = item.block_id()) return *id != block::AIR && *id < BLOCK_COUNT;
    if (auto m = item.material_id()) return static_cast<std::uint32_t>(*m) < MATERIAL_COUNT;
    return true;  // tools, plans and armour are checked as they are read
}

// A tool or armour piece with more uses left than a new one has is cut back
// to new. Only for kinds this build knows.
bool cut_wear(std::uint16_t& durability, std::uint16_t most) {
    // Durability counts the uses left, so a piece at exactly the maximum is untouched: with a
    // maximum of 100, 100 stays and 101 becomes 100. The return value tells the caller whether to
    // count a change.
    if (durability <= most) return false;
    durability = most;
    return true;
}
bool cut_wear(Tool& t) { return cut_wear(t.durability, Tool::max_durability(t.tool_type, t.material)); }
bool cut_wear(ArmourItem& a) { return cut_wear(a.durability, armour_max_durability(a.slot, a.material)); }
// Blocks, materials and plans carry no wear and report no change.
bool cut_wear(Item& item) {
    if (Tool* t = item.as_tool()) return cut_wear(*t);
    if (ArmourItem* a = item.as_armour()) return cut_wear(*a);
    return false;
}

struct Tally {
    std::size_t dropped = 0, cut = 0, worn = 0;
};

// Joins only the non-zero figures: dropped 2 and cut 1 give "2 items that do not exist dropped, 1
// stack cut to its limit".
std::string said(const Tally& n) {
    std::vector<std::string> parts;
    if (n.dropped)
        parts.push_back(fmt::format("{} item{} that do{} not exist dropped", n.dropped, n.dropped == 1 ? "" : "s",
                                    n.dropped == 1 ? "es" : ""));
    if (n.cut)
        parts.push_back(
            fmt::format("{} stack{} cut to {} limit", n.cut, n.cut == 1 ? "" : "s", n.cut == 1 ? "its" : "their"));
    if (n.worn)
        parts.push_back(fmt::format("{} worn item{} with more uses left than new cut back to new", n.worn,
                                    n.worn == 1 ? "" : "s"));
    std::string changed;
    for (const std::string& part : parts) changed += (changed.empty() ? "" : ", ") + part;
    return changed;
}

}  // namespace

// Counts are left alone: a shop's goods count units, and these records let a
// slot hold what its count can say.
std::string sanitise_stored_items(WorldSave& save) {
    Tally n;
    // An item that does not exist empties its slot and is not looked at for wear, so one slot adds
    // to one figure at most.
    auto check = [&](Slot& slot) {
        if (!slot) return;
        if (!item_exists(slot->item)) {
            slot.reset();
            ++n.dropped;
        } else if (cut_wear(slot->item)) {
            ++n.worn;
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
    // The burner is optional, so a power device without one is passed over.
    for (auto& e : save.power_devices)
        if (e.data.burner) check_furnace(*e.data.burner);
    for (auto& cart : save.carts) check_all(cart.cargo.slots);
    for (auto& pet : save.tamed_pets)
        if (auto* steed = std::get_if<SavedTamedPetData::Steed2>(&pet.data.value); steed && steed->pack)
            check_all(steed->pack->slots);
    // The blocks a site holds go back to a player or into a grave.
    for (auto& site : save.construction_anchors) {
        auto& held = site.data.materials;
        // Stacks of zero go first and uncounted, so the dropped figure covers only stacks that
        // held something.
        std::erase_if(held, [](const ItemStack& s) { return s.count == 0; });
        n.dropped += std::erase_if(held, [](const ItemStack& s) { return !item_exists(s.item); });
        for (ItemStack& s : held) n.worn += cut_wear(s.item) ? 1 : 0;
    }
    return said(n);
}

std::string place_stored_bodies(WorldSave& save) {
    std::size_t creatures = 0, carts = 0;
    for (SavedTamedPet& pet : save.tamed_pets) {
        // Only bodies outside the reach are touched, so a pet inside keeps its exact position.
        const std::array<float, 3> at{pet.x, pet.y, pet.z};
        if (within_world_reach(at)) continue;
        const auto held = nearest_within_reach(at);
        pet.x = held[0], pet.y = held[1], pet.z = held[2];
        ++creatures;
    }
    for (SavedCart& cart : save.carts) {
        const CartCell held = cart::nearest_cell_within_reach(cart.cell);
        if (held == cart.cell) continue;
        cart.cell = held;
        // The cell it came from and its speed belong to the old place, so the moved cart starts at
        // rest with no previous cell.
        cart.came_from.reset();
        cart.speed = 0;
        ++carts;
    }
    std::string changed;
    if (creatures)
        changed = fmt::format("{} creature{} outside the world's reach put back inside", creatures,
                              creatures == 1 ? "" : "s");
    if (carts) {
        if (!changed.empty()) changed += ", ";
        changed += fmt::format("{} cart{} outside the world's reach put back inside", carts, carts == 1 ? "" : "s");
    }
    return changed;
}

std::string sanitise_player_items(PlayerSaveData& record) {
    Tally n;
    for (SavedSlot& saved : record.inventory) {
        // These pointers look into saved.value. Assigning to saved ends their use, which is why
        // the branch that empties the slot leaves with continue.
        const auto* m = std::get_if<SavedSlot::Material>(&saved.value);
        const auto* t = std::get_if<Tool>(&saved.value);
        const auto* a = std::get_if<ArmourItem>(&saved.value);
        if ((m && m->material_id == UNKNOWN_MATERIAL) || (t && !is_known(*t)) || (a && !is_known(*a))) {
            saved = SavedSlot::empty();
            ++n.dropped;
            continue;
        }
        if (t) n.worn += cut_wear(*std::get_if<Tool>(&saved.value)) ? 1 : 0;
        if (a) n.worn += cut_wear(*std::get_if<ArmourItem>(&saved.value)) ? 1 : 0;
        // slot_of also gives nothing for a stack of zero, and such a record is left as it is. The
        // unknown kinds had to be caught above, since here they would look like empty slots and go
        // uncounted.
        Slot slot = save::slot_of(saved);
        if (!slot) continue;
        if (!item_exists(slot->item)) {
            saved = SavedSlot::empty();
            ++n.dropped;
        } else if (slot->count > slot->item.stack_limit()) {
            // The limit is the item's own: a count of 200 for an item that stacks to 64 becomes
            // 64. The record is then rebuilt from the live slot.
            slot->count = slot->item.stack_limit();
            saved = save::saved_slot_of(slot);
            ++n.cut;
        }
    }
    for (auto& worn : record.armour_slots) {
        if (worn && !is_known(worn->piece)) {
            worn.reset();
            ++n.dropped;
        } else if (worn) {
            n.worn += cut_wear(worn->piece) ? 1 : 0;
        }
    }
    return said(n);
}

}  // namespace morvatel
