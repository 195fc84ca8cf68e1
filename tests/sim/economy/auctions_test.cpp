/*
 * Takes auction blocks through set-up, bidding, closing, withdrawal, breaking and saving. Most
 * tests work through Hall: act sends one panel action as a chosen player and hands back the notice
 * it caused, and tick closes the auctions that are due for a given list of players. Both set the
 * world's age first, since end ticks are measured against it. A bid moves no sats when it is
 * placed; the tally is charged at the close, so tests change tallies or the player list between
 * the two to reach the unsold and passed-on outcomes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "entities/entity.hpp"
#include "save/save_fixture.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/edits/edits.hpp"
#include "sim/step/saving.hpp"
#include "world/block_ids.hpp"

namespace morvatel::auction_cases {
using auction::ActionCode;
using auction::BidCode;

namespace {

// The negative z puts the block in column (0, -1), the one Hall marks as loaded. The second
// auctions that some tests place at x + 2 fall in the same column.
constexpr BlockPos AT{4, 40, -3};

ItemStack stone(std::uint8_t n) { return {Item::block(block::STONE), n}; }

// Builds an auction that is already open, skipping the set-up actions. Its lot of 10 stone is the
// number that the later counts of bags, ground and waiting lots add up to.
AuctionData running(std::uint64_t reserve, std::uint64_t end_tick) {
    AuctionData a;
    a.owner = AuctionOwner::local(0);
    a.offering = stone(10);
    a.reserve = reserve;
    a.started = true;
    a.end_tick = end_tick;
    return a;
}

// An auction block owned by slot 0, with a bidder in slot 1 and a rival in
// slot 2, each owning under the number of their slot.
struct Hall {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    // Refers into sim, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    World& w = sim->world;
    PlayerRecord owner, bidder, rival;
    // Without an argument the block holds an empty auction: no lot, not started. The set-up tests
    // begin from that state.
    explicit Hall(AuctionData a = {}) {
        w.mark_column_loaded(0, -1);
        w.set_block(AT.x, AT.y, AT.z, block::AUCTION_BLOCK);
        owner.owner = TradeOwner::local(0);
        bidder.owner = TradeOwner::local(1);
        bidder.position = {20.5f, 41.0f, 20.5f};
        bidder.sats_tally = 100;
        rival.owner = TradeOwner::local(2);
        w.insert_auction(AT, std::move(a));
    }
    const AuctionData& a(BlockPos at = AT) const { return *w.auction_at(at); }
    // The value is the sats of a bid or the signed step of a reserve change. An empty result means
    // that no notice was given, not that the action failed: setting a lot succeeds in silence, and
    // a stranger's attempt to do so is refused in silence.
    std::optional<std::string> act(std::size_t slot, ActionCode c, std::int64_t value = 0, std::uint64_t now = 100,
                                   BlockPos at = AT) {
        PlayerRecord& p = slot == 0 ? owner : slot == 1 ? bidder : rival;
        // Keeps the world's age equal to the tick handed to apply, so an end tick set here can be
        // compared with the ages used by tick later.
        w.age_ticks = now;
        auction::apply(*sim, at, slot, p, sim->economy_rates, now, {c, value});
        // Empties the list while reading it, so a notice from one action can't be taken for the
        // answer to the next. If an action gives several, the last one is returned.
        const auto said = std::exchange(sim->notices, {});
        return said.empty() ? std::nullopt : std::optional(said.back().text);
    }
    // The rival is left out of this list. A test in which the rival may win has to pass its own
    // list, whose order gives the slots.
    std::uint32_t tick(std::uint64_t now) { return tick(now, {&owner, &bidder}); }
    std::uint32_t tick(std::uint64_t now, const PlayerList& players) {
        // tick_auctions is given no time, so the age set here is what decides which auctions are
        // due.
        w.age_ticks = now;
        return auction::tick_auctions(*sim, players);
    }
    // Adds up stone lying about as item entities. Tests expect 0 to show that a lot went into a
    // bag or stayed in its block instead of being dropped.
    unsigned stone_on_ground() {
        unsigned n = 0;
        sim->entities.each<ItemEntity>([&](Entity, ItemEntity& i) {
            if (i.stack.item == Item::block(block::STONE)) n += i.stack.count;
        });
        return n;
    }
};

unsigned stone_in(const PlayerRecord& p) {
    unsigned n = 0;
    for (const Slot& s : p.inventory.slots)
        if (s && s->item == Item::block(block::STONE)) n += s->count;
    return n;
}

}  // namespace

TEST(AuctionBids, MinimumClosingAndAntiSniping) {
    struct Case {
        const char* what;
        AuctionData a;
        std::uint64_t bidder, bid, now;
        BidCode code;
        std::uint64_t end_after;
    };
    // Here the high bid of 50 is what has to be beaten, no longer the reserve of 40: 50 is too low
    // and 51 is enough.
    AuctionData with_bid = running(40, 20000);
    with_bid.high_bid = 50;
    with_bid.high_bidder = 2;
    AuctionData not_started = running(0, 20000);
    not_started.started = false;
    AuctionData no_lot = running(0, 20000);
    no_lot.offering.reset();
    AuctionData npub = running(0, 20000);
    npub.owner = AuctionOwner::npub("npub1someone");
    // An accepted bid leaves at least 600 ticks: the end becomes the later of the old end and now
    // + 600. At 19300 that sum is 19900, so 20000 stays; at 19400 it is exactly 20000; at 19990 it
    // is 20590. The end tick itself is already closed. Ownership is checked before the amount, so
    // the owner's bid of 1 under a reserve of 40 gives OwnAuction. An owner known by a key doesn't
    // match bidder 0, although that number is slot 0's.
    const Case cases[] = {
        {"bid equal to the reserve", running(40, 20000), 1, 40, 100, BidCode::Accepted, 20000},
        {"below the reserve", running(40, 20000), 1, 39, 100, BidCode::TooLow, 20000},
        {"reserve 0 needs 1", running(0, 20000), 1, 0, 100, BidCode::TooLow, 20000},
        {"equal to the high bid", with_bid, 1, 50, 100, BidCode::TooLow, 20000},
        {"one over the high bid", with_bid, 1, 51, 100, BidCode::Accepted, 20000},
        {"at the end tick", running(0, 20000), 1, 5, 20000, BidCode::Closed, 20000},
        {"not started", not_started, 1, 5, 100, BidCode::Closed, 20000},
        {"no lot", no_lot, 1, 5, 100, BidCode::Closed, 20000},
        {"own auction before the amount", running(40, 20000), 0, 1, 100, BidCode::OwnAuction, 20000},
        {"a key owner never matches", npub, 0, 1, 100, BidCode::Accepted, 20000},
        {"700 ticks left keeps the end", running(0, 20000), 1, 5, 19300, BidCode::Accepted, 20000},
        {"600 ticks left moves the end", running(0, 20000), 1, 5, 19400, BidCode::Accepted, 20000},
        {"10 ticks left moves the end", running(0, 20000), 1, 5, 19990, BidCode::Accepted, 20590},
    };
    // Copies the case, because try_bid writes an accepted bid and a moved end into the auction it
    // is given.
    for (Case c : cases) {
        EXPECT_EQ(auction::try_bid(c.a, c.bidder, c.bid, c.now), c.code) << c.what;
        EXPECT_EQ(c.a.end_tick, c.end_after) << c.what;
        if (c.code == BidCode::Accepted) {
            EXPECT_EQ(c.a.high_bid, c.bid) << c.what;
            EXPECT_EQ(c.a.high_bidder, c.bidder) << c.what;
            EXPECT_EQ(c.a.last_bid, c.bid) << c.what;
        }
    }
}

TEST(AuctionSetUp, OwnerSetsLotReserveAndStartsOthersChangeNothing) {
    Hall h;
    h.owner.inventory.set_slot(0, stone(10));
    // Puts stone in the bidder's hand too, so that an unchanged auction shows the action was
    // refused for who asked and not for want of an item.
    h.bidder.inventory.set_slot(0, stone(3));
    EXPECT_EQ(h.act(1, ActionCode::SetOffering), std::nullopt);
    EXPECT_EQ(h.act(1, ActionCode::ChangeReserve, 10), std::nullopt);
    EXPECT_EQ(h.act(1, ActionCode::Start), std::nullopt);
    EXPECT_EQ(h.a(), AuctionData{});
    EXPECT_EQ(h.act(0, ActionCode::Start), std::nullopt) << "no lot, no start";
    EXPECT_FALSE(h.a().started);

    EXPECT_EQ(h.act(0, ActionCode::SetOffering), std::nullopt);
    EXPECT_EQ(h.a().offering, stone(10));
    EXPECT_FALSE(h.owner.inventory.slots[0]);
    // Fills the hand again, so the refusal comes from the lot already in place; the lot must stay
    // at 10 and not become the single stone.
    h.owner.inventory.set_slot(0, stone(1));
    EXPECT_EQ(h.act(0, ActionCode::SetOffering), "Lot already set — break the block to reclaim it.");
    EXPECT_EQ(h.a().offering, stone(10));

    // The steps go 10, 0 and then 0 again: the reserve is unsigned, and a plain subtraction would
    // wrap to a huge number. Four steps up from there give the 40 checked at the end.
    h.act(0, ActionCode::ChangeReserve, 10);
    h.act(0, ActionCode::ChangeReserve, -10);
    h.act(0, ActionCode::ChangeReserve, -10);
    EXPECT_EQ(h.a().reserve, 0u) << "the reserve floors at 0";
    for (int i = 0; i < 4; ++i) h.act(0, ActionCode::ChangeReserve, 10);
    EXPECT_EQ(h.act(0, ActionCode::Start, 0, 500), "Auction started — bids open!");
    // Started at 500, the auction runs 12000 ticks: 500 + 12000 = 12500.
    EXPECT_EQ(h.a().end_tick, 12500u);
    h.act(0, ActionCode::ChangeReserve, 10);
    EXPECT_EQ(h.a().reserve, 40u) << "the reserve is fixed once bidding opens";
}

TEST(AuctionBids, PanelBidsAndTheirNotices) {
    Hall h(running(40, 20000));
    // With a reserve of 40 and a tally of 100, 30 fails on the amount and 101 on the tally. The
    // owner, whose tally is 0, is told about owning the auction and not about lacking sats, so
    // that check comes first.
    EXPECT_EQ(h.act(1, ActionCode::Bid, 30), "Bid too low.");
    EXPECT_EQ(h.act(1, ActionCode::Bid, 101), "Not enough sats — this costs 101 sats, you have 100.");
    EXPECT_EQ(h.act(1, ActionCode::Bid, 41), "Bid placed: 41 sats.");
    EXPECT_EQ(h.act(0, ActionCode::Bid, 99), "You can't bid on your own auction.");
    // A vow taken by the player and a server with bitcoin switched off give the same notice. The
    // vow is cleared before the second check so that the server setting alone causes it.
    h.bidder.vow_since = 50;
    EXPECT_EQ(h.act(1, ActionCode::Bid, 99), "Bidding requires Bitcoin enabled.");
    h.bidder.vow_since.reset();
    h.sim->economy_rates.server_bitcoin = false;
    EXPECT_EQ(h.act(1, ActionCode::Bid, 99), "Bidding requires Bitcoin enabled.");
    EXPECT_EQ(h.a().high_bid, 41u);
    EXPECT_EQ(h.bidder.sats_tally, 100u) << "a bid is paid only when it wins";
    EXPECT_EQ(h.owner.sats_tally, 0u);
}

TEST(AuctionEnd, SoldLotReachesTheWinnerAndProceedsTheOwner) {
    Hall h(running(40, 20000));
    ASSERT_EQ(h.act(1, ActionCode::Bid, 45), "Bid placed: 45 sats.");
    EXPECT_EQ(h.tick(19999), 0u);
    // The end tick counts as due: nothing closes at 19999 and the auction closes at 20000. The
    // proceeds wait in the block until the owner withdraws them, even though the owner is in the
    // list.
    EXPECT_EQ(h.tick(20000), 1u);
    EXPECT_TRUE(h.a().ended);
    EXPECT_FALSE(h.a().offering);
    EXPECT_EQ(h.a().proceeds, 45u);
    EXPECT_EQ(h.bidder.sats_tally, 55u) << "the winner pays the bid";
    EXPECT_EQ(stone_in(h.bidder), 10u);
    EXPECT_EQ(h.stone_on_ground(), 0u);
    EXPECT_EQ(h.tick(20001), 0u) << "an ended auction ends once";

    EXPECT_EQ(h.act(1, ActionCode::Withdraw), std::nullopt) << "only the owner withdraws";
    EXPECT_EQ(h.act(0, ActionCode::Withdraw), "Withdrew 45 sats.");
    EXPECT_EQ(h.owner.sats_tally, 45u);
    EXPECT_EQ(h.a().proceeds, 0u);
    EXPECT_EQ(h.act(0, ActionCode::Withdraw), std::nullopt);
}

// Nobody pays for a lot whose winner is gone or spent the bid meanwhile, so
// nobody is paid for it either: it waits in its block for its owner, who is
// told if here, to start it again or break the block for it.
TEST(AuctionEnd, UnsoldOrOrphanedLotsWaitInTheBlockForTheirOwner) {
    Hall h(running(40, 20000));
    ASSERT_EQ(h.act(1, ActionCode::Bid, 45), "Bid placed: 45 sats.");
    // One short of the bid of 45, which is enough to lose the lot.
    h.bidder.sats_tally = 44;
    AuctionData won_by_gone_player = running(0, 20000);
    won_by_gone_player.high_bid = 7;
    // No player in the hall owns under the number 5, so this winner can't be found among those
    // present.
    won_by_gone_player.high_bidder = 5;
    h.w.set_block(AT.x + 2, AT.y, AT.z, block::AUCTION_BLOCK);
    h.w.insert_auction({AT.x + 2, AT.y, AT.z}, won_by_gone_player);
    EXPECT_EQ(h.tick(20000), 2u) << "two auctions ending on one tick both end";
    EXPECT_EQ(h.a().proceeds, 0u);
    EXPECT_EQ(h.bidder.sats_tally, 44u);
    EXPECT_EQ(h.w.auction_at({AT.x + 2, AT.y, AT.z})->proceeds, 0u);
    EXPECT_EQ(h.stone_on_ground(), 0u);
    for (BlockPos at : {AT, BlockPos{AT.x + 2, AT.y, AT.z}}) {
        const AuctionData& a = h.a(at);
        // The auction is back in its state before the start, with the lot kept. That is why Start
        // alone is enough below, without setting the lot again.
        EXPECT_EQ(a.offering, stone(10));
        EXPECT_FALSE(a.started || a.ended || a.high_bidder);
    }
    std::vector<std::string> told;
    for (const auto& n : h.sim->notices) told.push_back(n.text);
    EXPECT_EQ(told, std::vector<std::string>(2, auction::LOT_UNSOLD_TEXT)) << "its owner is here";
    EXPECT_EQ(h.tick(40000), 0u) << "a waiting lot does not end again";

    EXPECT_EQ(h.act(0, ActionCode::Start, 0, 50000), "Auction started — bids open!");
}

// A bid belongs to the player who made it, not to the slot they played in:
// after they leave split screen, the player moving into that slot pays nothing.
TEST(AuctionEnd, ABidStaysWithItsBidderWhenTheSlotsMove) {
    Hall h(running(40, 20000));
    ASSERT_EQ(h.act(1, ActionCode::Bid, 45), "Bid placed: 45 sats.");
    // The rival could afford the 45, so an unchanged tally shows that the bid was matched by the
    // owner number 1 and not by the place in the list, where the rival now stands second.
    h.rival.sats_tally = 100;
    EXPECT_EQ(h.tick(20000, {&h.owner, &h.rival}), 1u) << "the bidder left; the rival now plays in slot 1";
    EXPECT_EQ(h.rival.sats_tally, 100u);
    EXPECT_EQ(stone_in(h.rival), 0u);
    EXPECT_EQ(h.a().proceeds, 0u);
    EXPECT_EQ(h.a().offering, stone(10)) << "back with its owner";
}

// One tally backs one set of high bids: a bid must fit beside the bidder's
// high bids on other lots, so it never wins more than it can pay for.
TEST(AuctionBids, ATallyBacksAllOfItsHighBidsTogether) {
    constexpr BlockPos OTHER{AT.x + 2, AT.y, AT.z};
    Hall h(running(0, 20000));
    h.w.set_block(OTHER.x, OTHER.y, OTHER.z, block::AUCTION_BLOCK);
    h.w.insert_auction(OTHER, running(0, 20000));
    // With 60 held here, 50 on the other lot would make 110 and is refused, while 40 makes exactly
    // 100 and fits. A raise replaces the bidder's own bid on the same lot, so 61 here is weighed
    // against the other 40 alone: 101, one too many.
    ASSERT_EQ(h.act(1, ActionCode::Bid, 60), "Bid placed: 60 sats.");
    EXPECT_EQ(h.act(1, ActionCode::Bid, 50, 100, OTHER), "Not enough sats — your high bids on other lots hold 60 of your 100.");
    EXPECT_EQ(h.act(1, ActionCode::Bid, 40, 100, OTHER), "Bid placed: 40 sats.");
    EXPECT_EQ(h.act(1, ActionCode::Bid, 61), "Not enough sats — your high bids on other lots hold 40 of your 100.");
    h.rival.sats_tally = 70;
    ASSERT_EQ(h.act(2, ActionCode::Bid, 65), "Bid placed: 65 sats.");
    EXPECT_EQ(h.act(1, ActionCode::Bid, 60, 100, OTHER), "Bid placed: 60 sats.") << "outbid here, free again";
    // The rival leads at AT, so the bidder's standing bids come to the 60 on the other lot. At the
    // close the bidder keeps 100 - 60 = 40 and the rival 70 - 65 = 5.
    EXPECT_EQ(auction::standing_high_bids(h.w, 1, AT), 60u);
    EXPECT_EQ(h.tick(20000, {&h.owner, &h.bidder, &h.rival}), 2u);
    EXPECT_EQ(h.bidder.sats_tally, 40u);
    EXPECT_EQ(h.rival.sats_tally, 5u);
    EXPECT_EQ(stone_in(h.bidder) + stone_in(h.rival), 20u);
}

// A winner who cannot pay passes the lot down: the next bidder who is here
// and can pay their own best bid buys it; nobody else pays.
TEST(AuctionEnd, AWinnerWhoCannotPayPassesTheLotToTheNextBidderWhoCan) {
    struct Case {
        const char* what;
        // Tallies put in place after the bids, as if the players had spent sats before the close.
        std::uint64_t bidder_left, rival_left;
        bool rival_here;
        bool reloaded;  // a world read from a save knows the high bid alone
        std::uint64_t proceeds;
        unsigned bidder_stone, rival_stone, waiting;
    };
    // The bids are 45, 50 and 55, so the bidder's best is 55 and the rival's 50. A tally of 54
    // fails the first and passes the lot to the rival, who pays 50, not 55. When the rival has 49
    // the lot goes back, although the bidder's 54 would cover their earlier 45: a bidder's best
    // bid is the one that counts.
    const Case cases[] = {
        {"the winner pays", 100, 50, true, false, 55, 10, 0, 0},
        {"the winner spent it: the rival pays their 50", 54, 50, true, false, 50, 0, 10, 0},
        {"the rival spent theirs too: back to the owner", 54, 49, true, false, 0, 0, 0, 10},
        {"the rival left: back to the owner", 54, 50, false, false, 0, 0, 0, 10},
        {"after a reload the winner pays", 100, 50, true, true, 55, 10, 0, 0},
        {"after a reload a winner who cannot pay: back to the owner", 54, 50, true, true, 0, 0, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hall h(running(40, 20000));
        h.rival.sats_tally = 100;
        ASSERT_EQ(h.act(1, ActionCode::Bid, 45), "Bid placed: 45 sats.");
        ASSERT_EQ(h.act(2, ActionCode::Bid, 50), "Bid placed: 50 sats.");
        ASSERT_EQ(h.act(1, ActionCode::Bid, 55), "Bid placed: 55 sats.");
        h.bidder.sats_tally = c.bidder_left;
        h.rival.sats_tally = c.rival_left;
        PlayerList here{&h.owner, &h.bidder};
        if (c.rival_here) here.push_back(&h.rival);
        // Drops the record of the bids but leaves the high bid and its bidder in the auction
        // itself. A winner who can pay still buys, but there is no runner-up to turn to, even with
        // the rival here and able to pay 50.
        if (c.reloaded) h.sim->auction_bids.clear();
        EXPECT_EQ(h.tick(20000, here), 1u);
        EXPECT_EQ(h.a().proceeds, c.proceeds);
        // The charge follows from who received the stone: 55 for the bidder, 50 for the rival,
        // nothing for one who got none.
        EXPECT_EQ(h.bidder.sats_tally, c.bidder_left - (c.bidder_stone ? 55 : 0));
        EXPECT_EQ(h.rival.sats_tally, c.rival_left - (c.rival_stone ? 50 : 0));
        EXPECT_EQ(stone_in(h.bidder), c.bidder_stone);
        EXPECT_EQ(stone_in(h.rival), c.rival_stone);
        EXPECT_EQ(h.stone_on_ground(), 0u);
        EXPECT_EQ(h.a().offering ? h.a().offering->count : 0u, c.waiting);
        EXPECT_TRUE(h.sim->auction_bids.empty()) << "an ended auction keeps no bids";
    }
}

using AuctionSave = WorldsDirTest;

// A lot started late in a long session keeps its ten minutes across a save:
// the game read back starts counting its steps at 0 again, the world's age not.
TEST_F(AuctionSave, ALotsWindowRunsOnAcrossAReload) {
    Hall h;
    h.sim->clock.tick_count = 50000;
    h.owner.inventory.set_slot(0, stone(10));
    ASSERT_EQ(h.act(0, ActionCode::SetOffering, 0, 50000), std::nullopt);
    ASSERT_EQ(h.act(0, ActionCode::Start, 0, 50000), "Auction started — bids open!");
    // Saves 3000 ticks into the window that opened at 50000. It must still end at 62000, which
    // leaves 9000 ticks after the load.
    h.w.age_ticks = 53000;
    ASSERT_TRUE(sim::save_world(*h.sim, {&h.owner}, "lots", std::nullopt));

    Hall back;
    // Hall places an auction of its own, which is removed here so that the one found after the
    // load has to come from the save.
    back.w.remove_block_entity(AT);
    const auto loaded = sim::load_world(*back.sim, "lots", false);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(back.sim->clock.tick_count, 0u);
    ASSERT_TRUE(back.w.auction_at(AT));
    EXPECT_EQ(auction::tick_auctions(*back.sim, {&back.owner}), 0u);
    back.w.age_ticks = 61999;
    EXPECT_EQ(auction::tick_auctions(*back.sim, {&back.owner}), 0u);
    back.w.age_ticks = 62000;
    EXPECT_EQ(auction::tick_auctions(*back.sim, {&back.owner}), 1u) << "it ends when its ten minutes are up";
    EXPECT_EQ(back.a().offering, stone(10)) << "unsold, it waits for its owner";
}

// A lot saved while lots kept time by the step count ends at a step count,
// which lies far behind a long-lived world's age: read back, it runs for what
// it had left counted from the load, no more than a fresh window, instead of
// ending at once. A lot on the world's age ends when it always would.
TEST_F(AuctionSave, ALotSavedOnTheStepCountDoesNotEndOnLoad) {
    struct Case {
        const char* what;
        std::uint64_t end_tick;
        std::uint64_t ends_at;
    };
    constexpr std::uint64_t AGE = 500000;
    // An end of 14000 at an age of 500000 is taken as a step count. Those 14000 steps exceed the
    // window of 12000, so the lot ends at 512000. An end equal to the age is left alone and is due
    // at once, so the shift applies to ends that lie before the saved age.
    const Case cases[] = {
        {"written on the step count", 14000, AGE + auction::BIDDING_TICKS},
        {"on the world's age", AGE + 300, AGE + 300},
        {"due as it was saved", AGE, AGE},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "lots" + std::to_string(n++);
        Hall h(running(0, c.end_tick));
        h.w.age_ticks = AGE;
        ASSERT_TRUE(sim::save_world(*h.sim, {&h.owner}, folder, std::nullopt));
        Hall back;
        back.w.remove_block_entity(AT);
        const auto loaded = sim::load_world(*back.sim, folder, false);
        ASSERT_TRUE(loaded) << loaded.error();
        ASSERT_EQ(back.w.age_ticks, AGE);
        // The case that is due at the load has no earlier tick at which it should stay open, so
        // these checks are skipped for it.
        if (c.ends_at > AGE) {
            EXPECT_EQ(back.tick(AGE), 0u);
            EXPECT_EQ(back.tick(c.ends_at - 1), 0u);
        }
        EXPECT_EQ(back.tick(c.ends_at), 1u);
        EXPECT_EQ(back.a().offering, stone(10)) << "unsold, it waits for its owner";
    }
}

TEST(AuctionBreak, ProceedsAndTheLotGoBackToTheOwner) {
    AuctionData a = running(0, 20000);
    // Gives an auction that still has its lot some proceeds as well, so a single break has both to
    // return. The notices are compared in order: the proceeds first, then the lot.
    a.proceeds = 30;
    Hall h(a);
    std::vector<BlockChange> changes;
    std::vector<std::string> notices;
    EditEvents events;
    EditContext ctx{*h.sim, {&h.owner, &h.bidder}, changes, &events};
    edits::creative_break(ctx, 0, AT);
    for (const auto& n : h.sim->notices) notices.push_back(n.text);
    EXPECT_EQ(h.owner.sats_tally, 30u);
    EXPECT_EQ(notices, (std::vector<std::string>{"Auction removed — 30 sats of proceeds returned.",
                                                 "Your unsold lot is back in your bag."}));
    EXPECT_EQ(h.stone_on_ground(), 0u);
    EXPECT_EQ(h.owner.inventory.slots[0], stone(10));
    EXPECT_EQ(h.w.auction_at(AT), nullptr);
}

}  // namespace morvatel::auction_cases
