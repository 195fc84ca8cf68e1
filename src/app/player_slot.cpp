/*
 * Builds a local player's slot and answers two questions about it: which number it owns things
 * under, and whether a panel holds its input.
 */
#include "app/player_slot.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace morvatel {

PlayerSlot PlayerSlot::create(std::uint32_t index, std::array<float, 3> position, float aspect) {
    PlayerSlot s;
    s.index = index;
    s.position = position;
    s.spawn_point = position;
    s.owner = TradeOwner::local(index);
    s.camera.aspect = aspect;
    // The position is at the feet, so the eye starts EYE_HEIGHT above it.
    s.camera.eye = {position[0], position[1] + EYE_HEIGHT, position[2]};
    return s;
}

std::uint64_t PlayerSlot::owner_number() const {
    // An owner of another kind than a number reads as 0.
    const auto* n = std::get_if<std::uint64_t>(&owner.value);
    return n ? *n : 0;
}

std::string PlayerSlot::owner_key() const { return fmt::format("local-player-{}", owner_number()); }

// Hiring stops counting while a site is picked, since the player must aim in the world then.
bool PlayerSlot::modal_panel_open() const {
    return crafting.open || explorer || chest_panel || furnace_panel || vendor_panel || sign_panel ||
           tip_jar_panel || auction_panel || market_panel || bounty_panel || repair_panel || bazaar_panel ||
           plaque_panel || bell_panel || open_pack || pending_capture || inspect_plan || pending_build ||
           talking_to_tavrik || talking_to_villager || (commission_villager && !picking_site);
}

}  // namespace morvatel
