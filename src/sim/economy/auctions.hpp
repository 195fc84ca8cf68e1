// Auction blocks: one stack on sale to the highest bidder for ten minutes.
// A bid takes nothing yet, but the tally must cover it beside the bidder's
// high bids on other lots; at the end the winner pays the bid from their
// tally into the owner's proceeds, or the next bidder who can pays theirs.
// Bidders are named by their owner number, which stays with a player however
// the split-screen slots are numbered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/state/payout.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::auction {

inline constexpr std::uint64_t BIDDING_TICKS = 12000;
inline constexpr std::uint64_t ANTI_SNIPING_TICKS = 600;

inline constexpr const char* LOT_UNSOLD_TEXT = "Your lot went unsold — it waits in the auction block.";

// Lots keep time by the world's age, which a save keeps; the step count starts
// again at 0 with every load, so a window kept on it would grow with each reload.
inline std::uint64_t auction_clock(const World& w) { return w.age_ticks; }

// Puts every running lot read from a save on the auction clock. A lot whose
// end lies behind the world's age was written when lots kept time by the step
// count, which starts at 0 with each load: its end is read that way, as so
// many steps from the load. No lot runs longer than a fresh window.
void settle_after_load(World& w);

enum class BidCode : std::uint8_t { Accepted = 0, TooLow = 1, Closed = 2, OwnAuction = 3 };

// Checks in order: closed, no lot or past the end, own auction, below the
// minimum; an accepted bid near the end pushes the end out to now + 600.
// `bidder` is the bidder's owner number.
BidCode try_bid(AuctionData& a, std::uint64_t bidder, std::uint64_t bid, std::uint64_t now);

// The owner number a player bids under; none for a player owning by key.
std::optional<std::uint64_t> bidder_number(const PlayerRecord& p);
// What `bidder`'s high bids on running auctions other than `except` add up to.
std::uint64_t standing_high_bids(const World& w, std::uint64_t bidder, BlockPos except);

// The lowest bid the auction takes now.
std::uint64_t minimum_bid(const AuctionData& a);

// Ends every started auction whose end has come. A sold lot goes to the
// winning player (what does not fit lies at their feet) and the winning bid
// is paid into the proceeds. A winner who is gone or cannot pay buys nothing:
// the lot is offered to the other bidders, highest bid first, and the first
// who is here and can pay their bid buys it. An unsold lot, or one nobody can
// pay for, stays in the block as before its start, for its owner to start
// again or take back; an owner who is here is told. Returns how many ended.
std::uint32_t tick_auctions(SimState& sim, const PlayerList& players);

enum class ActionCode : std::uint8_t {
    None = 0,
    Close = 1,
    SetOffering = 2,
    ChangeReserve = 3,
    Start = 4,
    Bid = 5,
    Withdraw = 6,
};

struct AuctionAction {
    ActionCode code = ActionCode::None;
    std::int64_t value = 0;  // the reserve delta, or the bid in sats
};

// Whose blocks a player's are is their record's owner, which stays with a
// player who drops in and out however the slots are numbered.
bool owned_by(const AuctionData& a, const PlayerRecord& p);

// Carries out one panel action of `slot` (whose record is `p`) on the auction
// at `cell`; owner actions from anyone else change nothing. The player is
// told of the outcome, if there is anything to say. `now` is the step count,
// which a vow runs on; the lot's window runs on the auction clock.
void apply(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now, const AuctionAction& action);

}  // namespace morvatel::auction
