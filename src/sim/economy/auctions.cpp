/*
 * Runs timed auctions held in blocks, from setting the lot to paying out the proceeds. apply
 * handles a player's action on one block, and try_bid decides whether a bid stands. tick_auctions
 * closes the lots that are due, picks a bidder who can pay and moves the lot and the sats. Bids
 * take nothing when placed; sim.auction_bids remembers them per block so that a lower bidder can
 * step in when the highest cannot pay. Times in end_tick are counted on auction_clock, so
 * comparisons must use that clock.
 */
#include "sim/economy/auctions.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "sim/economy/economy.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"

namespace morvatel::auction {

namespace {

// The lot's scatter comes from the block's place, so a replay drops it alike.
std::uint32_t drop_salt(BlockPos cell) {
    // Widened to 64 bits because the absolute value of the lowest 32-bit integer does not fit in
    // 32 bits. Cell (-3, 64, 5) gives 3 ^ 64 ^ 5 = 70.
    return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(cell.x))) ^
           static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(cell.y))) ^
           static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(cell.z)));
}

PlayerRecord* player_numbered(const PlayerList& players, std::uint64_t number) {
    for (PlayerRecord* p : players)
        if (p && p->owner == TradeOwner::local(number)) return p;
    return nullptr;
}

}  // namespace

// Brings the end of each running auction back in line with the current clock. An end already past
// is read as a length of time and counted from now, at most BIDDING_TICKS; a later end is cut to
// that same limit. With the clock at 10000, a stored end of 500 becomes 10500 if BIDDING_TICKS is
// at least 500.
void settle_after_load(World& w) {
    const std::uint64_t now = auction_clock(w), latest = payout::add(now, BIDDING_TICKS);
    // Positions are gathered first, so the auctions are not changed while they are being walked.
    std::vector<BlockPos> running;
    for (const auto& [pos, a] : w.iter_auctions())
        if (a.started && !a.ended) running.push_back(pos);
    for (BlockPos pos : running) {
        AuctionData* a = w.block_entity_mut<AuctionData>(pos);
        a->end_tick = a->end_tick < now ? payout::add(now, std::min(a->end_tick, BIDDING_TICKS))
                                        : std::min(a->end_tick, latest);
    }
}

std::optional<std::uint64_t> bidder_number(const PlayerRecord& p) {
    if (const auto* n = std::get_if<std::uint64_t>(&p.owner.value)) return *n;
    return std::nullopt;
}

// The excepted block is the one being bid on: a raise there replaces the bidder's earlier bid
// instead of adding to it.
std::uint64_t standing_high_bids(const World& w, std::uint64_t bidder, BlockPos except) {
    std::uint64_t sum = 0;
    for (const auto& [pos, a] : w.iter_auctions())
        if (pos != except && a.started && !a.ended && a.offering && a.high_bidder == bidder)
            sum = payout::add(sum, a.high_bid);
    return sum;
}

// The reserve matters only until someone leads. With reserve 50 and no bidder the minimum is 50,
// with reserve 0 it is 1, and after a bid of 50 it is 51.
std::uint64_t minimum_bid(const AuctionData& a) {
    const std::uint64_t next = payout::add(a.high_bid, 1);
    return a.high_bidder ? next : std::max(a.reserve, next);
}

// Changes the auction only when the bid is accepted. Whether the bidder can pay is not tested
// here; apply does that first.
BidCode try_bid(AuctionData& a, std::uint64_t bidder, std::uint64_t bid, std::uint64_t now) {
    if (!a.started || a.ended) return BidCode::Closed;
    if (!a.offering || now >= a.end_tick) return BidCode::Closed;
    if (a.owner == AuctionOwner::local(bidder)) return BidCode::OwnAuction;
    if (bid < minimum_bid(a)) return BidCode::TooLow;
    a.high_bid = bid;
    a.high_bidder = bidder;
    a.last_bid = bid;
    // now is below end_tick at this point, so the subtraction cannot wrap. A late bid pushes the
    // end out to the full ANTI_SNIPING_TICKS and never brings it nearer.
    if (a.end_tick - now <= ANTI_SNIPING_TICKS) a.end_tick = now + ANTI_SNIPING_TICKS;
    return BidCode::Accepted;
}

std::uint32_t tick_auctions(SimState& sim, const PlayerList& players) {
    World& w = sim.world;
    const std::uint64_t now = auction_clock(w);
    std::vector<BlockPos> due;
    for (const auto& [pos, a] : w.iter_auctions())
        if (a.started && !a.ended && a.offering && now >= a.end_tick) due.push_back(pos);
    std::uint32_t ended = 0;
    for (BlockPos cell : due) {
        AuctionData* a = w.block_entity_mut<AuctionData>(cell);
        if (!a) continue;
        // The high bid first, then every other bidder's best, highest first.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> offers;  // bid, bidder
        if (a->high_bidder) offers.emplace_back(a->high_bid, *a->high_bidder);
        const auto bids = sim.auction_bids.find(cell);
        if (bids != sim.auction_bids.end()) {
            for (const auto& [bidder, bid] : bids->second)
                if (bidder != a->high_bidder) offers.emplace_back(bid, bidder);
            sim.auction_bids.erase(bids);
        }
        // The standing high bid keeps its place at the front and the rest is sorted behind it.
        // Equal bids put the larger bidder number first, so the order is the same on each run.
        std::sort(offers.begin() + (a->high_bidder ? 1 : 0), offers.end(), std::greater<>{});
        // A bid is paid from its bidder's tally now; one who is gone or has
        // spent it meanwhile buys nothing and pays nothing.
        PlayerRecord* winner = nullptr;
        // Takes the first offer whose bidder is present and can pay it in full. If the leader bid
        // 100 but has 80 left, and the next bid 90 with 95 in hand, the second wins and pays 90.
        for (const auto& [bid, bidder] : offers) {
            if (bid == 0 || bid < a->reserve) continue;
            winner = player_numbered(players, bidder);
            if (winner && winner->sats_tally >= bid) {
                a->high_bid = bid;
                a->high_bidder = bidder;
                break;
            }
            winner = nullptr;
        }
        if (!winner) {
            // Unsold, its owner away or not: the lot waits in the block for them,
            // to start again or to take back by breaking it. A world read from a
            // save knows no bid but the high one, so there it goes the same way.
            a->started = false;
            a->end_tick = 0;
            a->high_bid = 0;
            a->high_bidder.reset();
            a->last_bid = 0;
            for (std::size_t i = 0; i < players.size(); ++i)
                if (players[i] && owned_by(*a, *players[i])) sim::tell(sim, i, LOT_UNSOLD_TEXT, 4.0);
            ++ended;
            continue;
        }
        a->ended = true;
        // The lot is taken out of the block before it is handed over, so it exists in one place
        // only. The due list holds only auctions with an offering, which makes the dereference
        // valid.
        ItemStack lot = *std::exchange(a->offering, std::nullopt);
        // With sats switched off since the bid, the payout takes nothing, so nothing is paid.
        const PayoutSplit split =
            economy::apply_sats_payout(a->high_bid, PayoutSource::VendorSale, sim.economy_rates, true);
        if (!split.blocked) (void)economy::charge(winner->sats_tally, a->high_bid);
        // The seller's share waits in the block until the owner withdraws it, so the owner need
        // not be present at the end.
        payout::credit(a->proceeds, split);
        edits::give_or_drop(sim, winner->inventory, std::move(lot), winner->position, drop_salt(cell));
        ++ended;
    }
    return ended;
}

bool owned_by(const AuctionData& a, const PlayerRecord& p) { return a.owner == p.owner; }

// An action for a cell without auction data, or whose block is no longer an auction block, is
// ignored. Here now serves the payee test alone; bidding uses auction_clock.
void apply(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now, const AuctionAction& action) {
    World& w = sim.world;
    AuctionData* a = w.block_entity_mut<AuctionData>(cell);
    if (!a || w.get_block(cell.x, cell.y, cell.z) != block::AUCTION_BLOCK) return;
    const bool owner = owned_by(*a, p);
    switch (action.code) {
    case ActionCode::SetOffering: {
        if (!owner) return;
        if (a->offering) return sim::tell(sim, slot, "Lot already set — break the block to reclaim it.", 3.0);
        // The slot is checked before it is used as an index. The whole held stack then becomes the
        // lot.
        if (a->started || p.hotbar_slot >= HOTBAR_SLOTS) return;
        Slot& held = p.inventory.slots[p.hotbar_slot];
        if (!held || held->count == 0) return;
        a->offering = std::exchange(held, std::nullopt);
        return;
    }
    case ActionCode::ChangeReserve: {
        if (!owner || a->started || (action.value != 10 && action.value != -10)) return;
        if (action.value > 0) a->reserve = payout::add(a->reserve, 10);
        else a->reserve = a->reserve > 10 ? a->reserve - 10 : 0;
        return;
    }
    case ActionCode::Start:
        if (!owner || a->started || !a->offering) return;
        a->started = true;
        // Bids left from an earlier run of this block must not compete for the new lot.
        sim.auction_bids.erase(cell);
        a->end_tick = auction_clock(w) + BIDDING_TICKS;
        return sim::tell(sim, slot, "Auction started — bids open!", 3.0);
    case ActionCode::Bid: {
        if (!rates.server_bitcoin || !economy::payee_enabled(p, now))
            return sim::tell(sim, slot, "Bidding requires Bitcoin enabled.", 3.0);
        // A negative value turns into a huge amount and fails the tally test below; 0 gets past it
        // but is below any minimum bid.
        const auto amount = static_cast<std::uint64_t>(action.value);
        if (owner && a->started && !a->ended) return sim::tell(sim, slot, "You can't bid on your own auction.", 2.0);
        // A bid is a promise to pay at the end, so it may not exceed the tally.
        if (amount > p.sats_tally) return sim::tell(sim, slot, economy::too_few_sats_text(amount, p.sats_tally), 2.0);
        // Players who own by key are the server's guests, who have no auction panel.
        const auto bidder = bidder_number(p);
        if (!bidder) return;
        // Nor may it lean on sats that back the bidder's high bids elsewhere.
        if (const std::uint64_t pledged = standing_high_bids(w, *bidder, cell); amount > p.sats_tally - std::min(pledged, p.sats_tally))
            return sim::tell(sim, slot,
                             fmt::format("Not enough sats — your high bids on other lots hold {} of your {}.", pledged,
                                         p.sats_tally),
                             2.0);
        switch (try_bid(*a, *bidder, amount, auction_clock(w))) {
        case BidCode::Accepted:
            // Keeps one amount per bidder, the latest, for tick_auctions to fall back on.
            sim.auction_bids[cell][*bidder] = amount;
            return sim::tell(sim, slot, fmt::format("Bid placed: {} sats.", amount), 3.0);
        case BidCode::TooLow: return sim::tell(sim, slot, "Bid too low.", 2.0);
        case BidCode::OwnAuction: return sim::tell(sim, slot, "You can't bid on your own auction.", 2.0);
        case BidCode::Closed: return;
        }
        return;
    }
    case ActionCode::Withdraw: {
        if (!owner) return;
        // The proceeds are set to 0 as they are read, so a second withdrawal finds nothing to pay.
        const std::uint64_t sats = std::exchange(a->proceeds, 0);
        if (sats == 0) return;
        p.sats_tally = payout::add(p.sats_tally, sats);
        return sim::tell(sim, slot, fmt::format("Withdrew {} sats.", sats), 3.0);
    }
    case ActionCode::None:
    case ActionCode::Close: return;
    }
}

}  // namespace morvatel::auction
