/*
 * Lets guests join item pickups and appear in player lists beside the locals, passing over each
 * guest that has no record.
 */
#include "sim/guests.hpp"

#include "sim/phases.hpp"
#include "sim/player_record.hpp"

namespace morvatel::sim {

std::vector<std::pair<std::size_t, ItemStack>> run_guest_pickups(SimState& sim, const GuestList& guests) {
    std::vector<PickupCandidate> takers;
    takers.reserve(guests.size());
    for (const Guest& g : guests)
        if (g.record) takers.push_back({g.player, g.record->position, &g.record->inventory});
    return run_pickups(sim, std::move(takers));
}

// Guests are appended after the locals, so every local keeps its index.
PlayerList with_guests(PlayerList locals, const GuestList& guests) {
    for (const Guest& g : guests)
        if (g.record) locals.push_back(g.record);
    return locals;
}

}  // namespace morvatel::sim
