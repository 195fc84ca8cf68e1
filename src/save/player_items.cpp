#include "save/player_items.hpp"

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

}  // namespace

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
    std::string changed;
    if (dropped) changed = fmt::format("{} item{} that do{} not exist dropped", dropped, dropped == 1 ? "" : "s",
                                       dropped == 1 ? "es" : "");
    if (cut) {
        if (!changed.empty()) changed += ", ";
        changed += fmt::format("{} stack{} cut to {} limit", cut, cut == 1 ? "" : "s", cut == 1 ? "its" : "their");
    }
    return changed;
}

}  // namespace morvatel
