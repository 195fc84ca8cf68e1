#include "sim/state/guests.hpp"

#include "sim/state/player_record.hpp"

namespace morvatel::sim {

PlayerList with_guests(PlayerList locals, const GuestList& guests) {
    for (const Guest& g : guests)
        if (g.record) locals.push_back(g.record);
    return locals;
}

}  // namespace morvatel::sim
