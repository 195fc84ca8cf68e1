// The sats rules a player meets directly: who may take sats, what paying
// takes, the bazaar, the repair tax and the furnace's trickle. Amounts reach
// a tally only through the payout (sim/payout.hpp) or as a refund of what a
// payment took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "items/repair.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::economy {

bool vow_active(const PlayerRecord& p, std::uint64_t now);
// The account flag and no Virurarees' Vow: what a payout to this player passes.
bool payee_enabled(const PlayerRecord& p, std::uint64_t now);
// What a player pays leaves their tally whole, or, when the tally holds less,
// nothing leaves and the answer is false: no payment ever makes sats.
bool charge(std::uint64_t& tally, std::uint64_t amount);
// What a player is told when a payment asks more than their tally holds.
std::string too_few_sats_text(std::uint64_t price, std::uint64_t tally);

// --- the bazaar: the held stack sold to the game at its trade value ---------

struct BazaarOffer {
    std::optional<std::string> name;  // none with an empty hand
    std::uint8_t count = 0;
    bool sellable = false;
    std::uint64_t price = 0;  // count × trade value, saturating
};
BazaarOffer bazaar_offer(const PlayerRecord& p, const BlockRegistry& names);

// Sells the held stack; the toast on a sale, none when anything refused it
// (then the stack stays in the hand).
std::optional<std::string> bazaar_sell(const EconomyRates& rates, PlayerRecord& p, std::uint64_t now);

// --- the repair bench ---------------------------------------------------------

// The bench's view, charged while sats are on for this player: the price is
// the points restored, and a tally below it blocks the repair.
repair::RepairView repair_view(const EconomyRates& rates, const PlayerRecord& p, std::uint64_t now);
// Repairs the held tool, taking the price from the tally when charged; the
// notice, none when nothing was repaired.
std::optional<std::string> repair_held(const EconomyRates& rates, PlayerRecord& p, std::uint64_t now);

// --- the furnace trickle ----------------------------------------------------

inline constexpr float TRICKLE_RADIUS = 16.0f;

// One sat for the nearest living player within 16 blocks of a furnace that
// finished a smelt (the first in slot order on a tie); the slot paid.
std::optional<std::size_t> pay_smelt_trickle(const EconomyRates& rates, const PlayerList& players, BlockPos furnace,
                                             std::uint64_t now);

}  // namespace morvatel::economy
