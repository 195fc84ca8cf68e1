/*
 * Settles what a local player leaves behind when others stay. hand_over empties the leaver's
 * record into one pile for a grave, has pass_owned move the world's property to the first
 * remaining player, and then splits one sum of sats among all who stay: the leaver's tally, the
 * builder's fee and what pass_owned took out of the property. The counts and the grave position
 * gathered on the way become the notice, so that text is built last.
 */
#include "sim/state/leaving.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "sim/blocks/mounts.hpp"
#include "sim/plans/builder.hpp"
#include "sim/state/payout.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/villages/deaths.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::leaving {

namespace {

std::string things_text(bool any, std::optional<BlockPos> grave) {
    if (!any) return {};
    if (grave) return fmt::format(" Their things lie in a grave at {}, {}, {}.", grave->x, grave->y, grave->z);
    return " Their things were dropped where they stood.";
}

// Names only the kinds with a count above zero: 2 trade blocks, 1 plot and 3 animals read as 2
// shops, jars and auction blocks, 1 plot or market and 3 animals. `heir` counts from 0, the notice
// from 1.
std::string owned_text(const PassedOn& passed, std::size_t heir) {
    std::vector<std::string> what;
    std::size_t things = 0;
    auto name = [&](std::size_t n, const char* one, const char* many) {
        if (n > 0) what.push_back(fmt::format("{} {}", n, n == 1 ? one : many));
        things += n;
    };
    name(passed.trade_blocks, "shop, jar or auction block", "shops, jars and auction blocks");
    name(passed.plots, "plot or market", "plots and markets");
    name(passed.pets, "animal", "animals");
    if (what.empty()) return {};
    std::string list = what.front();
    for (std::size_t i = 1; i < what.size(); ++i) list += (i + 1 == what.size() ? " and " : ", ") + what[i];
    return fmt::format(" Their {} {} Player {}'s now.", list, things == 1 ? "is" : "are", heir + 1);
}

}  // namespace

// Blocks, kept sats and plots pass whatever kind of owner is given; bids and animals are keyed by
// player number, so they pass only when both owners have one.
PassedOn pass_owned(SimState& sim, const TradeOwner& from, const TradeOwner& to) {
    PassedOn out;
    World& w = sim.world;
    // Zeroes the source as it adds, so the new owner cannot collect the same sats again.
    auto take = [&](std::uint64_t& sats) { out.sats = payout::add(out.sats, std::exchange(sats, 0)); };
    for (auto& [pos, entity] : w.block_entities) {
        (void)pos;
        if (auto* v = entity.get_if<VendorData>(); v && v->owner == from) {
            take(v->escrow);
            v->owner = to;
            ++out.trade_blocks;
        } else if (auto* j = entity.get_if<TipJarData>(); j && j->owner == from) {
            take(j->in_jar);
            j->owner = to;
            ++out.trade_blocks;
        } else if (auto* a = entity.get_if<AuctionData>(); a && a->owner == from) {
            // The lot waits for its new owner; a running sale carries on for them.
            take(a->proceeds);
            a->owner = to;
            ++out.trade_blocks;
        }
    }
    std::erase_if(w.kept_sats, [&](auto& kept) {
        if (kept.first != from) return false;
        take(kept.second);
        return true;
    });
    for (PlotData& plot : w.plots)
        if (plot.owner == from) plot.owner = to, ++out.plots;
    for (MarketHubData& hub : w.market_hubs)
        if (hub.owner == from) hub.owner = to, ++out.plots;

    const auto* from_n = std::get_if<std::uint64_t>(&from.value);
    const auto* to_n = std::get_if<std::uint64_t>(&to.value);
    if (!from_n || !to_n) return out;
    // A bid is a promise of the bidder's tally, which has left with them. It
    // holds no sats, so nothing is paid back; a lot they led goes to the best
    // bid left, or waits for a first bid again.
    for (auto& [cell, bids] : sim.auction_bids) bids.erase(*from_n);
    // Gathered first, so no lot changes while the auctions are being walked. Ended lots keep their
    // winner.
    std::vector<BlockPos> led;
    for (const auto& [pos, lot] : w.iter_auctions())
        if (lot.started && !lot.ended && lot.high_bidder == *from_n) led.push_back(pos);
    for (BlockPos pos : led) {
        AuctionData* a = w.block_entity_mut<AuctionData>(pos);
        // Cleared before the search, because a bid must beat `high_bid` to take the lead. With a
        // reserve of 50 and bids of 40, 70 and 60 left, 70 leads; of equal bids the first one met
        // stays ahead.
        a->high_bid = 0;
        a->high_bidder.reset();
        if (const auto bids = sim.auction_bids.find(pos); bids != sim.auction_bids.end())
            for (const auto& [bidder, bid] : bids->second)
                if (bid >= a->reserve && bid > a->high_bid) a->high_bid = bid, a->high_bidder = bidder;
        a->last_bid = a->high_bid;
    }
    // Wolves, companions and virurares name their owner by this text key, horses by the bare
    // number.
    const std::string from_key = fmt::format("local-player-{}", *from_n);
    const std::string to_key = fmt::format("local-player-{}", *to_n);
    auto pass = [&](OwnershipData& o) {
        if (o.owner_pubkey == from_key) o.owner_pubkey = to_key, ++out.pets;
    };
    sim.entities.each<WolfData>([&](Entity, WolfData& d) { pass(d.ownership); });
    sim.entities.each<CompanionData>([&](Entity, CompanionData& d) { pass(d.ownership); });
    sim.entities.each<VirurareData>([&](Entity, VirurareData& d) { pass(d.ownership); });
    sim.entities.each<HorseData>([&](Entity, HorseData& h) {
        if (h.kept_by == *from_n) h.kept_by = *to_n, ++out.pets;
    });
    return out;
}

LeaveOutcome hand_over(SimState& sim, const PlayerList& players, std::size_t slot, std::vector<ItemStack> also_carried) {
    LeaveOutcome out;
    std::uint64_t stay = 0;
    for (std::size_t i = 0; i < players.size(); ++i) stay += i != slot && players[i] ? 1 : 0;
    // Returns before anything is touched. Having someone who stays also lets the heir search end
    // and keeps the split from dividing by zero.
    if (slot >= players.size() || !players[slot] || stay == 0) return out;
    PlayerRecord& p = *players[slot];
    // An animal left ridden by nobody would stand frozen until a reload.
    if (p.mount) sim::mounts::dismount(sim, p);
    const builder::HeldForPatron held = builder::patron_left(sim, slot);

    std::vector<ItemStack> things;
    for (Slot& s : p.inventory.slots) {
        if (s && s->count > 0) things.push_back(std::move(*s));
        s.reset();
    }
    for (auto& piece : p.armour) {
        if (piece) things.push_back(ItemStack{Item::armour(piece->slot, piece->material, piece->durability), 1});
        piece.reset();
    }
    for (ItemStack& s : also_carried)
        if (s.count > 0) things.push_back(std::move(s));
    // Totals per block id are cut into stacks within the block's limit: 150 of a block that stacks
    // to 64 become 64, 64 and 22.
    for (auto [id, n] : held.blocks)
        for (std::uint32_t left = n; left > 0;) {
            const Item block = Item::block(id);
            const auto c = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, block.stack_limit()));
            things.push_back(ItemStack{block, c});
            left -= c;
        }
    // Read before lay_grave takes `things` over.
    const bool any = !things.empty();
    std::optional<BlockPos> laid;
    // The slot is mixed in so that two players leaving at the same time of day get different
    // salts.
    const auto salt = static_cast<std::uint32_t>(slot) * 2246822519u ^ sim.clock.time_of_day;
    if (auto grave = deaths::lay_grave(sim, p.position, std::move(things), salt)) {
        laid = BlockPos{grave->x, grave->y, grave->z};
        out.changes.push_back(*grave);
    }

    // The lowest filled index other than the leaver's; the early return made sure there is one.
    std::size_t heir = 0;
    while (heir == slot || !players[heir]) ++heir;
    const PassedOn passed = pass_owned(sim, p.owner, players[heir]->owner);
    const std::uint64_t sats =
        payout::add(payout::add(std::exchange(p.sats_tally, 0), held.fee), passed.sats);
    // Sharing 11 sats among 3 players gives a share of 3 and a rest of 2, so they get 4, 4 and 3
    // in player order.
    const std::uint64_t share = sats / stay;
    std::uint64_t rest = sats % stay;
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (i == slot || !players[i]) continue;
        const std::uint64_t extra = rest > 0 ? 1 : 0;
        rest -= extra;
        players[i]->sats_tally = payout::add(players[i]->sats_tally, share + extra);
    }

    out.notice = fmt::format("Player {} left.", slot + 1) + things_text(any, laid) + owned_text(passed, heir);
    if (sats > 0)
        out.notice += stay == 1 ? fmt::format(" Their {} sats are yours.", sats)
                                : fmt::format(" Their {} sats were shared among the players who stay.", sats);
    return out;
}

}  // namespace morvatel::leaving
