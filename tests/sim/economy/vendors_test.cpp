/*
 * Runs the vendor block through its life: the owner deposits goods, sets mode, lot size and price,
 * a buyer trades, and the block is broken at the end. Shop holds the world and both players and
 * sends each action through vendor::apply, so the tests read results from the vendor record, the
 * tallies, the bags and the last notice. The closing cases follow units from deposit or restock
 * through sale to breaking, where the totals must still add up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <string>

#include "sim/edits/edits.hpp"
#include "sim/state/player_record.hpp"
#include "sim/economy/vendors.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;
using vendor::ActionCode;
using vendor::VendorAction;

namespace {

constexpr BlockPos AT{0, 40, 0};
constexpr std::uint64_t NOW = 777;

ItemStack blk(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }
ItemStack plan_stack(bool master) {
    PlanData p = PlanData::debug_3x3_stone();
    p.is_master = master;
    return {Item::plan(std::move(p)), 1};
}

// A vendor owned by slot 0 at AT, with an owner and a buyer (slot 1).
struct Shop {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    World& w = sim->world;
    PlayerRecord owner, buyer;
    // Handed to vendor::apply on each call, so a test can switch a rate between two actions.
    EconomyRates rates;
    std::vector<BlockChange> changes;
    // The owner passed in v is overwritten with slot 0. The buyer starts with 1000 sats, enough
    // for the trades below unless a test lowers the tally.
    explicit Shop(VendorData v = {}) {
        w.mark_column_loaded(0, 0);
        w.set_block(AT.x, AT.y, AT.z, block::VENDOR_BLOCK);
        v.owner = VendorOwner::local(0);
        w.insert_vendor(AT, std::move(v));
        buyer.sats_tally = 1000;
    }
    // Looks the record up afresh on each call, so no caller holds on to an old pointer across an
    // action.
    const VendorData& v() const { return *w.vendor_at(AT); }
    std::optional<std::string> act(std::size_t slot, VendorAction a) {
        PlayerRecord& p = slot == 0 ? owner : buyer;
        vendor::apply(*sim, AT, slot, p, rates, NOW, a);
        // Taking the notices out leaves the list empty for the next action. If an action says
        // several things, the last one is returned.
        const auto said = std::exchange(sim->notices, {});
        return said.empty() ? std::nullopt : std::optional(said.back().text);
    }
    std::optional<std::string> owner_does(ActionCode c, std::uint8_t mode = 0, std::int32_t value = 0) {
        return act(0, {c, mode, value});
    }
    std::optional<std::string> buy() { return act(1, {ActionCode::Trade}); }
    std::optional<std::string> set_mode(VendorMode m) { return owner_does(ActionCode::SetMode, std::uint8_t(m)); }
    // The owner breaks the block; the units of each block id they end up holding.
    std::map<std::uint16_t, unsigned> break_it() {
        // Lists the owner alone, so the buyer's bag plays no part. The result counts the owner's
        // whole bag, including what they carried before the break, but not items left on the
        // ground.
        EditContext ctx{*sim, {&owner}, changes};
        edits::creative_break(ctx, 0, AT);
        return counts(owner);
    }
    // Adds up stacks of the same block across all slots. Items without a block id, such as plans,
    // are skipped, so a bag holding just a plan gives an empty map.
    static std::map<std::uint16_t, unsigned> counts(const PlayerRecord& p) {
        std::map<std::uint16_t, unsigned> out;
        for (const Slot& s : p.inventory.slots)
            if (s && s->item.block_id()) out[*s->item.block_id()] += s->count;
        return out;
    }
};

// Count is what the slot shows and stock is what the vendor holds. They are set apart on purpose,
// since Bulk can hold 40 units behind a shown 20.
VendorData stocked(VendorMode mode, std::uint16_t id, std::uint8_t count, std::uint32_t stock, std::uint32_t price) {
    VendorData v;
    v.mode = mode;
    v.goods = blk(id, count);
    v.stock = stock;
    v.price = price;
    return v;
}

}  // namespace

TEST(VendorDeposit, HeldUnitsFillTheSlot) {
    Shop s;
    s.set_mode(VendorMode::Sell);
    // One deposit moves a single unit, not the held stack: 64 in hand become 63, and the empty
    // vendor slot takes its item from that unit.
    s.owner.inventory.set_slot(0, blk(block::STONE, 64));
    EXPECT_EQ(s.owner_does(ActionCode::Deposit), std::nullopt);
    EXPECT_EQ(s.v().stock, 1u);
    EXPECT_EQ(s.v().goods->count, 1);
    EXPECT_EQ(s.owner.inventory.slots[0]->count, 63);

    // Written straight into the record to spare 254 deposits. 255 is the most an 8-bit count can
    // hold, so one more unit has to stay in the owner's hand.
    s.w.block_entity_mut<VendorData>(AT)->goods->count = 255;
    s.w.block_entity_mut<VendorData>(AT)->stock = 255;
    EXPECT_EQ(s.owner_does(ActionCode::Deposit), "Slot is full — leftover returned.");
    EXPECT_EQ(s.owner.inventory.slots[0]->count, 63);

    s.owner.inventory.set_slot(0, blk(block::DIRT, 5));
    EXPECT_EQ(s.owner_does(ActionCode::Deposit), "Slot is set to a different item.");
    EXPECT_EQ(s.owner.inventory.slots[0]->count, 5);

    // In Sell mode a plan gets its own message, not the one about a different item that dirt got
    // above, though the slot still holds stone.
    s.owner.inventory.set_slot(0, plan_stack(true));
    EXPECT_EQ(s.owner_does(ActionCode::Deposit), "Switch to a plan-listing mode to sell a plan.");
    EXPECT_EQ(s.v().stock, 255u);
}

TEST(VendorSetUp, BulkLotSizeAndPrice) {
    // Entering Bulk replaces a lot size it does not accept with 8. 20 becomes 8 and is not rounded
    // to a neighbour, while 32 is kept.
    for (auto [before, after] : {std::pair{0u, 8u}, {20u, 8u}, {32u, 32u}}) {
        VendorData v;
        v.bundle_size = before;
        Shop s(v);
        s.set_mode(VendorMode::Bulk);
        EXPECT_EQ(s.v().bundle_size, after) << before;
    }
    Shop s;
    // The step is signed but the price is not: a step down on a new vendor must end at 0, not wrap
    // to a huge number. The next step of 100 then starts from 0.
    s.owner_does(ActionCode::AdjustPrice, 0, -1);
    EXPECT_EQ(s.v().price, 0u);
    s.owner_does(ActionCode::AdjustPrice, 0, 100);
    EXPECT_EQ(s.v().price, 100u);
}

TEST(VendorSetUp, OnlyTheOwnerChangesTheVendor) {
    // Goods, an escrow of 50 and the stone in the buyer's hand give the withdrawals and the
    // deposit something to move, so an unchanged record means a refusal and not an action with
    // nothing to do.
    VendorData v = stocked(VendorMode::Sell, block::STONE, 5, 5, 7);
    v.escrow = 50;
    Shop s(v);
    // A copy, compared with the whole record after each action, so a change to a field nobody
    // thought of shows up too.
    const VendorData before = s.v();
    s.buyer.inventory.set_slot(0, blk(block::STONE, 3));
    const VendorAction actions[] = {{ActionCode::SetMode, std::uint8_t(VendorMode::Bulk)},
                                    {ActionCode::AdjustPrice, 0, 10},
                                    {ActionCode::Deposit},
                                    {ActionCode::WithdrawSlot},
                                    {ActionCode::WithdrawEscrow},
                                    {ActionCode::SetBundleSize, 0, 16}};
    for (const VendorAction& a : actions) {
        s.act(1, a);
        EXPECT_EQ(s.v(), before) << int(a.code);
    }
    EXPECT_EQ(s.buyer.sats_tally, 1000u) << "nobody but the owner reaches the escrow";
    EXPECT_EQ(Shop::counts(s.buyer)[block::STONE], 3u);
}

TEST(VendorSetUp, WithdrawingEscrowReachesTheTally) {
    VendorData v;
    v.escrow = 46;
    Shop s(v);
    s.owner.sats_tally = 4;
    EXPECT_EQ(s.owner_does(ActionCode::WithdrawEscrow), "Withdrew 46 sats.");
    EXPECT_EQ(s.owner.sats_tally, 50u);
    EXPECT_EQ(s.v().escrow, 0u);
}

TEST(VendorTrade, SellAndBulk) {
    {
        // Sell hands over one unit per trade, so stock and shown count both go from 3 to 2.
        Shop s(stocked(VendorMode::Sell, block::STONE, 3, 3, 0));
        EXPECT_EQ(s.buy(), std::nullopt);  // a free sale still runs
        EXPECT_EQ(s.v().stock, 2u);
        EXPECT_EQ(s.v().goods->count, 2);
        EXPECT_EQ(Shop::counts(s.buyer)[block::STONE], 1u);
    }
    {
        // 10 units cannot fill a lot of 16. No part lot is sold, and the record stays the same in
        // every compared field.
        VendorData v = stocked(VendorMode::Bulk, block::STONE, 10, 10, 3);
        v.bundle_size = 16;
        Shop s(v);
        const VendorData before = s.v();
        EXPECT_EQ(s.buy(), "Out of stock.");
        EXPECT_EQ(s.v(), before);
    }
    // The lot of 16 at 3 sats costs 48: 46 reach the escrow and 2 are held back. With a village
    // anchor those 2 land in its treasury; without one the escrow still gets 46 and no treasury
    // entry appears.
    for (bool in_village : {true, false}) {
        VendorData v = stocked(VendorMode::Bulk, block::STONE, 20, 40, 3);
        v.bundle_size = 16;
        Shop s(v);
        if (in_village) s.w.village_anchors[{0, 0}] = {10, 40, 10};
        EXPECT_EQ(s.buy(), std::nullopt);
        EXPECT_EQ(Shop::counts(s.buyer)[block::STONE], 16u);
        EXPECT_EQ(s.v().stock, 24u);
        EXPECT_EQ(s.v().goods->count, 20);  // never more than the stock, never fewer while stock lasts
        EXPECT_EQ(s.v().escrow, 46u);
        EXPECT_EQ(s.v().last_sale_tick, NOW);
        EXPECT_EQ(s.w.village_treasuries.empty(), !in_village);
        if (in_village) {
            // The extra parentheses keep the comma in {0, 0} from splitting the macro's arguments.
            EXPECT_EQ((s.w.village_treasuries[{0, 0}]), 2u);
        }
        EXPECT_EQ(s.buyer.sats_tally, 1000u - 48u) << "16 units at 3 sats";
    }
}

TEST(VendorTrade, Refusals) {
    {
        Shop s(stocked(VendorMode::Sell, block::STONE, 3, 3, 5));
        // Each refusal is undone before the next is set up, so one cause at a time stands in the
        // way of the trade.
        s.buyer.bitcoin_enabled = false;
        EXPECT_EQ(s.buy(), "Bitcoin is disabled for this account.");
        s.buyer.bitcoin_enabled = true;
        s.rates.server_bitcoin = false;
        EXPECT_EQ(s.buy(), "Sats are disabled on this server.");
        s.rates.server_bitcoin = true;
        // Full stacks of another item leave neither an empty slot nor a stone stack to join. The
        // buyer still has 1000 sats, so the price is not what stops the trade.
        for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) s.buyer.inventory.set_slot(i, blk(block::DIRT, 255));
        EXPECT_EQ(s.buy(), "Your inventory is full.");
        s.buyer.inventory = {};
        s.buyer.sats_tally = 4;
        EXPECT_EQ(s.buy(), "Not enough sats — this costs 5 sats, you have 4.");
        EXPECT_EQ(s.v().stock, 3u);
        EXPECT_EQ(s.v().escrow, 0u);
        EXPECT_EQ(s.buyer.sats_tally, 4u) << "a refused trade takes nothing";
    }
    {
        // A vendor in Buy mode sells nothing: the buyer is told it is out of stock although 3
        // units are in it.
        Shop s(stocked(VendorMode::Buy, block::STONE, 3, 3, 5));
        EXPECT_EQ(s.buy(), "Out of stock.");
    }
}

TEST(VendorTrade, PlanListings) {
    VendorData lic;
    lic.mode = VendorMode::SellPlanLicence;
    lic.goods = plan_stack(true);
    lic.stock = UNLIMITED_LICENCES;
    lic.price = 9;
    Shop s(lic);
    s.buyer.sats_tally = 8;
    EXPECT_EQ(s.buy(), "Not enough sats — this costs 9 sats, you have 8.");
    EXPECT_FALSE(s.buyer.inventory.slots[0]);
    s.buyer.sats_tally = 9;
    // A licence sale hands out a copy with is_master off. The listed plan stays, the stock stays
    // at UNLIMITED_LICENCES, and all 9 sats reach the escrow.
    EXPECT_EQ(s.buy(), std::nullopt);
    EXPECT_EQ(s.buyer.sats_tally, 0u);
    EXPECT_EQ(s.v().stock, UNLIMITED_LICENCES);
    EXPECT_EQ(s.v().escrow, 9u);
    ASSERT_TRUE(s.buyer.inventory.slots[0] && s.buyer.inventory.slots[0]->item.is_plan());
    EXPECT_FALSE(s.buyer.inventory.slots[0]->item.as_plan()->is_master);

    VendorData master = lic;
    // Selling the master hands over the plan itself, so the one sale clears the goods and the next
    // buyer finds nothing.
    master.mode = VendorMode::SellPlanMaster;
    master.stock = 1;
    Shop m(master);
    EXPECT_EQ(m.buy(), std::nullopt);
    EXPECT_TRUE(m.buyer.inventory.slots[0]->item.as_plan()->is_master);
    EXPECT_FALSE(m.v().goods);
    EXPECT_EQ(m.buy(), "Out of stock.");
}

// Stock once meant copies in one mode and units in another, so a change of
// mode or a depot restock made items from nothing or lost them.
TEST(VendorFaults, StockNeverMakesOrLosesItems) {
    {
        Shop s;
        s.set_mode(VendorMode::SellPlanMaster);
        s.owner.inventory.set_slot(0, plan_stack(true));
        s.owner_does(ActionCode::Deposit);
        // The plan inside blocks the change of mode; the empty vendor in the next case may change
        // freely.
        EXPECT_EQ(s.set_mode(VendorMode::Sell), "Take the goods out before changing to that mode.");
        EXPECT_EQ(s.v().mode, VendorMode::SellPlanMaster);
    }
    {
        Shop s;
        s.set_mode(VendorMode::SellPlanMaster);
        EXPECT_EQ(s.set_mode(VendorMode::Sell), std::nullopt);
        EXPECT_EQ(s.v().stock, 0u);
        s.owner.inventory.set_slot(0, blk(block::STONE, 1));
        s.owner_does(ActionCode::Deposit);
        EXPECT_EQ(s.break_it()[block::STONE], 1u);
    }
    {
        VendorData v;
        v.mode = VendorMode::SellPlanLicence;
        v.goods = plan_stack(true);
        // A licence count is not a number of items. Paying it out unit by unit would take billions
        // of steps, hence the time limit: breaking must give the one plan back, which counts()
        // does not see.
        v.stock = UNLIMITED_LICENCES - 1;
        Shop s(v);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(s.break_it().empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(s.owner.inventory.slots[0] && s.owner.inventory.slots[0]->item.is_plan());
    }
    {
        VendorData v = stocked(VendorMode::Bulk, block::STONE, 1, 1, 1);
        v.bundle_size = 16;
        Shop s(v);
        std::vector<Slot> depot{blk(block::STONE, 25), blk(block::DIRT, 4), blk(block::STONE, 14)};
        // The two stone stacks, 25 and 14, move in whole and add 39 to the 1 in stock; their slots
        // end empty and the dirt stays. One lot of 16 then leaves 24 of the 40, and breaking
        // returns exactly those.
        EXPECT_EQ(vendor::restock_bulk_from_depot(*s.w.block_entity_mut<VendorData>(AT), depot), 39u);
        EXPECT_EQ(depot[1], blk(block::DIRT, 4));
        EXPECT_FALSE(depot[0] || depot[2]);
        EXPECT_EQ(s.buy(), std::nullopt);
        EXPECT_EQ(s.v().stock, 24u);
        EXPECT_EQ(s.break_it()[block::STONE], 24u);
    }
}

TEST(VendorFaults, BarterTakesWhatItAskedFor) {
    Shop s(stocked(VendorMode::Barter, block::STONE, 2, 2, 0));
    // The payment sits in slot 3 and not in the first slot, so the trade has to search the bag for
    // it.
    s.buyer.inventory.set_slot(3, blk(block::DIRT, 2));
    EXPECT_EQ(s.buy(), "This vendor hasn't said what it wants.");
    EXPECT_EQ(s.v().stock, 2u);

    s.owner.inventory.set_slot(0, blk(block::DIRT, 1));
    // Setting the request takes the held unit out of the owner's hand; it is not just a picture of
    // the item.
    s.owner_does(ActionCode::WantFromHeld);
    EXPECT_FALSE(s.owner.inventory.slots[0]);
    EXPECT_EQ(s.buy(), std::nullopt);
    EXPECT_EQ(Shop::counts(s.buyer), (std::map<std::uint16_t, unsigned>{{block::STONE, 1}, {block::DIRT, 1}}));
    // The owner ends with 1 unsold stone and 2 dirt: the unit given as the request and the one the
    // buyer paid.
    EXPECT_EQ(s.break_it(), (std::map<std::uint16_t, unsigned>{{block::STONE, 1}, {block::DIRT, 2}}));
}
