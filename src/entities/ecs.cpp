/*
 * Recycles entity slots and keeps archetype rows dense: despawn fills the freed row with the
 * archetype's last entity, then queues the slot for allocate to reuse under a new generation.
 */
#include "entities/ecs.hpp"

namespace morvatel {

std::array<std::uint64_t, (MAX_COMPONENT_TYPES + 63) / 64> EntityStore::mask_key(const ComponentMask& m) {
    // Component id 70 lands in word 1, bit 6.
    std::array<std::uint64_t, (MAX_COMPONENT_TYPES + 63) / 64> key{};
    for (std::size_t i = 0; i < MAX_COMPONENT_TYPES; ++i)
        if (m.test(i)) key[i / 64] |= std::uint64_t{1} << (i % 64);
    return key;
}

Entity EntityStore::allocate() {
    if (!free_.empty()) {
        std::uint32_t index = free_.back();
        free_.pop_back();
        Slot& s = slots_[index];
        s.alive = true;
        return {index, s.generation};
    }
    slots_.push_back(Slot{0, 0, 0, true});
    return {static_cast<std::uint32_t>(slots_.size() - 1), 0};
}

// Columns and entity list must shrink together, and the moved entity's slot must learn its new
// row, or get would read another entity's data.
void EntityStore::remove_row(ecs_detail::Archetype& a, std::uint32_t row) {
    for (auto& c : a.columns) c->swap_remove(row);
    if (row + 1 != a.entities.size()) {
        a.entities[row] = a.entities.back();
        slots_[a.entities[row].index].row = row;
    }
    a.entities.pop_back();
}

bool EntityStore::despawn(Entity e) {
    if (!contains(e)) return false;
    Slot& s = slots_[e.index];
    remove_row(*archetypes_[s.archetype], s.row);
    s.alive = false;
    // Makes old handles fail contains before the index is reused.
    ++s.generation;
    free_.push_back(e.index);
    --live_;
    return true;
}

void EntityStore::clear() {
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].alive) continue;
        despawn(Entity{i, slots_[i].generation});
    }
}

}  // namespace morvatel
