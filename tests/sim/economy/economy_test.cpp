/*
 * Checks how sats enter and leave a player's tally: payouts and their fees, sales at the bazaar,
 * the price of repairs, the trickle from smelting, and what a save keeps. A payout is first split
 * into the credited part and two fees, and crediting is a separate step that honours the blocked
 * flag. A vow or a server without bitcoin stops income; the server setting also makes repairs free
 * instead of barring them. The last two tests save a world and load it into a fresh one to compare
 * tallies, tips and lifetime counters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

#include "common/log.hpp"
#include "save/save_fixture.hpp"
#include "sim/economy/economy.hpp"
#include "save/world_meta.hpp"
#include "sim/state/payout.hpp"
#include "sim/step/phases.hpp"
#include "sim/step/saving.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

ItemStack held_stack(Item item, std::uint8_t n) { return {item, n}; }

// Captures what the economy logger writes while it lives, at debug level.
struct EconomyLog {
    std::ostringstream out;
    std::shared_ptr<spdlog::logger> log = log::get("morvatel_engine::economy");
    // Copied before the constructor body swaps the sinks. The logger is shared and outlives this
    // object, so the destructor puts sinks and level back; otherwise it would go on writing to a
    // stream that is gone.
    std::vector<spdlog::sink_ptr> old_sinks = log->sinks();
    spdlog::level::level_enum old_level = log->level();
    EconomyLog() {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
        // Writes the bare message without time or level, so a test can compare the whole line.
        sink->set_pattern("%v");
        log->sinks() = {sink};
        log->set_level(spdlog::level::debug);
    }
    ~EconomyLog() {
        log->sinks() = old_sinks;
        log->set_level(old_level);
    }
};

}  // namespace

TEST(Payout, SplitsAndRefusals) {
    struct Case {
        const char* name;
        std::uint64_t amount;
        std::uint32_t skim, reserve;
        bool server, payee;
        PayoutSplit want;
    };
    // Rates are parts of 10000. For 1000 at 150 and 50 the fee is 1000 * 200 / 10000 = 20, shared
    // as 15 and 5. Rates of 9000 and 3000 add up to more than the whole, so the fee is capped at
    // 1000 and shared 3 to 1: 750 and 250. For the largest amount, multiplying by the rate first
    // would overflow 64 bits. A payee or server that is off blocks even an amount of zero.
    const Case cases[] = {
        {"worked example", 1000, 150, 50, true, true, {980, 15, 5, false}},
        {"no rates", 5000, 0, 0, true, true, {5000, 0, 0, false}},
        {"reserve only", 1000, 0, 100, true, true, {990, 0, 10, false}},
        {"zero amount", 0, 150, 50, true, true, {0, 0, 0, false}},
        {"zero amount, payee off", 0, 0, 0, true, false, {0, 0, 0, true}},
        {"zero amount, server off", 0, 0, 0, false, true, {0, 0, 0, true}},
        {"rounds the fee down", 1, 1, 1, true, true, {1, 0, 0, false}},
        {"largest amount at 2 bps", MAX, 1, 1, true, true,
         {MAX - MAX / 5000, MAX / 10000, MAX / 5000 - MAX / 10000, false}},
        {"rates above the whole", 1000, 9000, 3000, true, true, {0, 750, 250, false}},
        {"blocked payee", 1000, 0, 0, true, false, {0, 0, 0, true}},
    };
    for (const Case& c : cases) {
        const EconomyRates rates{c.skim, c.reserve, c.server};
        const PayoutSplit got = economy::apply_sats_payout(c.amount, PayoutSource::VendorSale, rates, c.payee);
        EXPECT_EQ(got.credited, c.want.credited) << c.name;
        EXPECT_EQ(got.server_skim, c.want.server_skim) << c.name;
        EXPECT_EQ(got.reserve_drain, c.want.reserve_drain) << c.name;
        EXPECT_EQ(got.blocked, c.want.blocked) << c.name;
        if (!got.blocked) {
            EXPECT_LE(got.server_skim + got.reserve_drain, c.amount) << c.name << ": fee capped";
        }
    }
}

TEST(Payout, LogsOnlyPaymentsThatHappen) {
    EconomyLog log;
    const EconomyRates rates{150, 50, true};
    (void)economy::apply_sats_payout(1000, PayoutSource::BazaarSale, rates, false);
    (void)economy::apply_sats_payout(0, PayoutSource::BazaarSale, rates, true);
    // Neither the blocked payout nor the one of zero may leave a line.
    EXPECT_EQ(log.out.str(), "");
    (void)economy::apply_sats_payout(1000, PayoutSource::BazaarSale, rates, true);
    EXPECT_EQ(log.out.str(), "sats payout (bazaar sale): requested=1000 credited=980 server_skim=15 reserve_drain=5\n");
}

TEST(Payout, CreditSaturatesAndSkipsBlocked) {
    // A plain addition of 10 would wrap round to 7; the tally stops at the top instead.
    std::uint64_t tally = MAX - 2;
    payout::credit(tally, {.credited = 10});
    EXPECT_EQ(tally, MAX);
    tally = 5;
    // The flag outweighs the amount: 10 is given as credited, but nothing is added.
    payout::credit(tally, {.credited = 10, .blocked = true});
    EXPECT_EQ(tally, 5u);
}

TEST(Bazaar, PricesTheHeldStackAndSellsItIntoTheTally) {
    BlockRegistry names;
    const EconomyRates on;
    PlayerRecord p;
    // The hand is the inventory slot with this number, which is why the stacks below go into slot
    // 2.
    p.hotbar_slot = 2;

    EXPECT_FALSE(economy::bazaar_offer(p, names).name) << "empty hand";
    EXPECT_FALSE(economy::bazaar_sell(on, p, 0));

    p.inventory.set_slot(2, held_stack(Item::block(block::STONE), 64));
    auto offer = economy::bazaar_offer(p, names);
    ASSERT_TRUE(offer.name);
    EXPECT_EQ(*offer.name, "Stone");
    EXPECT_TRUE(offer.sellable);
    EXPECT_EQ(offer.price, 64u);
    // Stone fetches one sat apiece, and the default rates take no fee from the 64.
    EXPECT_EQ(economy::bazaar_sell(on, p, 0), "Sold 64 for 64 sats.");
    EXPECT_EQ(p.sats_tally, 64u);
    EXPECT_FALSE(p.inventory.slots[2]) << "the hand is empty";

    p.inventory.set_slot(2, held_stack(Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1));
    EXPECT_EQ(economy::bazaar_offer(p, names).price, 8u) << "a tool";

    // Selling that is barred or refused leaves the stack where it was.
    struct Refusal {
        const char* name;
        EconomyRates rates;
        bool account;
        bool vow;
    };
    // One barrier per row, so each of the three is shown to stop the sale by itself.
    const Refusal refusals[] = {
        {"server off", {0, 0, false}, true, false},
        {"account off", {}, false, false},
        {"vow", {}, true, true},
    };
    for (const Refusal& r : refusals) {
        // Works on a copy, so each case starts with the pickaxe in hand and the 64 sats from the
        // stone.
        PlayerRecord q = p;
        q.bitcoin_enabled = r.account;
        if (r.vow) q.vow_since = 100;
        EXPECT_FALSE(economy::bazaar_sell(r.rates, q, 200)) << r.name;
        EXPECT_TRUE(q.inventory.slots[2]) << r.name;
        EXPECT_EQ(q.sats_tally, 64u) << r.name;
    }
}

TEST(RepairTax, ChargesTheTallyOrBlocks) {
    const EconomyRates on;
    auto player = [](std::uint64_t tally) {
        PlayerRecord p;
        p.sats_tally = tally;
        // Worn to 130: the repair adds 120 and uses 3 of the 5 ingots, 40 durability for each, at
        // a price of 120 sats.
        p.inventory.set_slot(0, held_stack(Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 130), 1));
        p.inventory.set_slot(5, held_stack(Item::material(MaterialId::IronIngot), 5));
        return p;
    };
    auto ingots = [](const PlayerRecord& p) { return p.inventory.slots[5] ? p.inventory.slots[5]->count : 0; };

    PlayerRecord rich = player(500);
    EXPECT_EQ(economy::repair_view(on, rich, 0).price_sats, 120u);
    EXPECT_EQ(economy::repair_held(on, rich, 0), "Repaired +120 durability (3 Iron Ingot \u00b7 120 sats)");
    EXPECT_EQ(rich.sats_tally, 380u);
    EXPECT_EQ(ingots(rich), 2);

    PlayerRecord poor = player(100);
    EXPECT_EQ(economy::repair_view(on, poor, 0).blocked_reason,
              "Not enough sats — this repair costs 120 sats, you have 100.");
    // A refused repair must take nothing in part: sats, ingots and durability are all checked
    // against their starting values.
    EXPECT_FALSE(economy::repair_held(on, poor, 0));
    EXPECT_EQ(poor.sats_tally, 100u);
    EXPECT_EQ(ingots(poor), 5);
    EXPECT_EQ(poor.inventory.slots[0]->item.as_tool()->durability, 130);

    PlayerRecord untaxed = player(0);
    const EconomyRates off{0, 0, false};
    // With bitcoin off on the server the repair goes through with an empty tally, at the same cost
    // in ingots.
    EXPECT_FALSE(economy::repair_view(off, untaxed, 0).charged);
    EXPECT_EQ(economy::repair_held(off, untaxed, 0), "Repaired +120 durability (3 Iron Ingot \u00b7 free)");
    EXPECT_EQ(untaxed.sats_tally, 0u);
}

TEST(SmeltTrickle, PaysTheNearestLivingPlayerWithin16) {
    const EconomyRates on;
    const BlockPos furnace{0, 64, 0};
    PlayerRecord far, near, dead, next;
    // From the middle of the furnace block at (0.5, 64.5, 0.5), far is 16.1 away, near and next
    // are 6 and dead is 1. The dead player is closest but is passed over, and near wins the tie by
    // coming earlier in the list.
    far.position = {16.6f, 64.5f, 0.5f};
    near.position = {6.5f, 64.5f, 0.5f};
    dead.position = {1.5f, 64.5f, 0.5f};
    dead.health = 0;
    next.position = {0.5f, 64.5f, 6.5f};  // as near as `near`: the earlier slot wins
    EXPECT_EQ(economy::pay_smelt_trickle(on, {&far, &near, &dead, &next}, furnace, 0), 1u);
    EXPECT_EQ(near.sats_tally, 1u);
    EXPECT_EQ(far.sats_tally + dead.sats_tally + next.sats_tally, 0u);
    EXPECT_FALSE(economy::pay_smelt_trickle(on, {&far}, furnace, 0)) << "beyond 16 blocks";
    // A vow taken at tick 0 is still a vow: what counts is that the value is present, not that it
    // differs from 0.
    near.vow_since = 0;
    EXPECT_FALSE(economy::pay_smelt_trickle(on, {&near}, furnace, 10)) << "the vow suppresses sats";
    EXPECT_EQ(near.sats_tally, 1u);
}

class TallySave : public WorldsDirTest {};

TEST_F(TallySave, TalliesAndArchitectTipsRoundTrip) {
    SimState live;
    live.world.mark_column_loaded(0, 0);
    live.world.set_block(1, 63, 1, block::STONE);
    live.world.architect_tips["npub1arch"] = 40;
    PlayerRecord a, b;
    a.sats_tally = 500;
    // The largest value shows that the save keeps all 64 bits; a detour through a floating-point
    // or signed number would change it.
    b.sats_tally = MAX;
    ASSERT_TRUE(sim::save_world(live, {&a, &b}, "tallies", std::nullopt));

    SimState back;
    auto loaded = sim::load_world(back, "tallies", false);
    ASSERT_TRUE(loaded) << loaded.error();
    PlayerRecord a2, b2, c2;
    c2.sats_tally = 9;  // a player the save does not know starts at 0
    // Loading fills the world, while the players get their tallies in this separate step, matched
    // here in the order in which they were saved.
    sim::restore_players({&a2, &b2, &c2}, *loaded, {0, 80, 0});
    EXPECT_EQ(a2.sats_tally, 500u);
    EXPECT_EQ(b2.sats_tally, MAX);
    EXPECT_EQ(c2.sats_tally, 0u);
    EXPECT_EQ(back.world.architect_tips, live.world.architect_tips);
}

TEST_F(TallySave, LifetimeCountersCarryOnAfterALoad) {
    SimState live;
    live.world.mark_column_loaded(0, 0);
    live.world.set_block(1, 63, 1, block::STONE);
    live.world.mining_work = 900;
    live.world.age_ticks = 5000;
    PlayerRecord p;
    ASSERT_TRUE(sim::save_world(live, {&p}, "aged", std::nullopt));

    SimState back;
    ASSERT_TRUE(sim::load_world(back, "aged", false));
    // Twenty steps on top of the loaded 5000 make the 5020 expected below. Had the load dropped
    // the age, the second save, under the same name, would record about 20.
    for (int i = 0; i < 20; ++i) sim::advance_world_age(back);
    ASSERT_TRUE(sim::save_world(back, {&p}, "aged", std::nullopt));
    const auto meta = save::load_world_meta("aged");
    // Lower bounds, so the test asks that the totals carry on and leaves room for a save that
    // counts more.
    EXPECT_GE(meta.total_work, 900u);
    EXPECT_GE(meta.total_ticks, 5020u);
}
