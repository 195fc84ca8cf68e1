/*
 * Moves green logs through a rack: a log enters an empty place at progress 0, gains one step per
 * tick_one call under open sky, and can be taken once mature. The places in DryingRackData are the
 * only state.
 */
#include "world/drying_rack.hpp"

#include <algorithm>

#include "world/item.hpp"

namespace morvatel {

std::optional<std::size_t> DryingRackData::empty_slot() const {
    for (std::size_t i = 0; i < RACK_PLACES; ++i)
        if (!slots[i].species) return i;
    return std::nullopt;
}

bool DryingRackData::try_place_green() {
    auto i = empty_slot();
    if (!i) return false;
    slots[*i] = RackSlot{LogSpecies::Green, 0};
    return true;
}

bool DryingRackData::take_mature() {
    for (RackSlot& s : slots)
        if (s.mature()) {
            s = RackSlot{};
            return true;
        }
    return false;
}

// Progress 1500 of 6000 gives 0.25; the clamp holds larger stored values at 1.
float DryingRackData::max_progress() const {
    float best = 0.0f;
    for (const RackSlot& s : slots)
        if (s.species)
            best = std::max(best, std::clamp(static_cast<float>(s.progress) / static_cast<float>(RACK_DRY_STEPS), 0.0f, 1.0f));
    return best;
}

namespace drying_rack {

std::vector<std::size_t> tick_one(DryingRackData& rack, bool open_above) {
    std::vector<std::size_t> done;
    if (!open_above) return done;
    for (std::size_t i = 0; i < RACK_PLACES; ++i) {
        RackSlot& s = rack.slots[i];
        // Mature places are skipped, so a log is reported done once, on the step from 5999 to
        // 6000.
        if (!s.species || s.progress >= RACK_DRY_STEPS) continue;
        if (++s.progress == RACK_DRY_STEPS) done.push_back(i);
    }
    return done;
}

}  // namespace drying_rack

}  // namespace morvatel
