// What a vendor does with the one action its panel hands back each frame: the
// owner's set-up, deposits and withdrawals, and a buyer's trade. A buyer pays
// the price from their tally; it reaches the escrow through the payout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/state/payout.hpp"
#include "items/inventory.hpp"
#include "sim/state/player_record.hpp"
#include "world/world.hpp"

namespace morvatel {
struct SimState;
}

namespace morvatel::vendor {

enum class ActionCode : std::uint8_t {
    None,
    Close,
    SetMode,
    AdjustPrice,
    Deposit,
    WithdrawSlot,
    WithdrawEscrow,
    Trade,
    AdjustStock,
    ToggleUnlimited,
    DepositRefused,
    SetBundleSize,
    WantFromHeld,
};

struct VendorAction {
    ActionCode code = ActionCode::None;
    std::uint8_t mode = 0;  // a VendorMode index, for SetMode
    std::int32_t value = 0; // price or stock delta, bundle size
};

// Only a vendor placed by this local slot counts; a key owner never does.
bool owned_by(const VendorData& v, std::size_t slot);
// Inline: the panels draw by it without linking the rules.
inline bool is_plan_mode(std::optional<VendorMode> m) {
    return m == VendorMode::SellPlanMaster || m == VendorMode::SellPlanLicence;
}
// The first inventory slot holding the wanted block or material.
std::optional<std::size_t> find_barter_request_slot(const Inventory& inv, const Item& request);

// Moves every depot stack of a Bulk vendor's goods into its stock; the units
// moved.
std::uint32_t restock_bulk_from_depot(VendorData& v, std::vector<Slot>& depot);

// Applies one action for `slot` (whose record is `p`) to the vendor at `cell`.
// Nothing happens when no vendor stands there, and owner actions from anyone
// but the owner change nothing. The player is told of refusals and receipts;
// a sale plays its tone and counts for the challenges.
void apply(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now, const VendorAction& action);

}  // namespace morvatel::vendor
