// A player who leaves a shared screen: their things lie in a grave where
// they stood and their sats pass to the players who stay, through a save.
#include "sim/state/leaving.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/villager.hpp"
#include "entities/wolf.hpp"
#include "save/save_fixture.hpp"
#include "sim/blocks/mounts.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/plans/builder.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/step/saving.hpp"
#include "sim/villages/deaths.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace leaving_cases {

namespace {

constexpr GridCell VILLAGE{0, 0};
// The cell directly on top of the floor at y 64, so a grave can be placed here without any search.
constexpr BlockPos STOOD{5, 65, 5};

// A stone floor and three local players, the second of whom will leave.
struct Screen {
    // Players are held by value and handed out as pointers, so a Screen has to outlive every list
    // that players() returns. The leaver's index in that list, 1, matches their owner number;
    // notices count from one and call them Player 2.
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord first, leaver, third;
    Screen() {
        sim->world.mark_column_loaded(0, 0);
        for (std::int32_t x = 0; x < 16; ++x)
            for (std::int32_t z = 0; z < 16; ++z) sim->world.set_block(x, 64, z, block::STONE);
        first.owner = TradeOwner::local(0);
        leaver.owner = TradeOwner::local(1);
        third.owner = TradeOwner::local(2);
        leaver.position = {STOOD.x + 0.5f, static_cast<float>(STOOD.y), STOOD.z + 0.5f};
    }
    PlayerList players() { return {&first, &leaver, &third}; }
};

// Totals the items by kind and skips empty slots, so the checks don't depend on how the grave
// orders or splits its stacks. Blocks are keyed by id, armour is lumped together, and whatever is
// left, such as sticks, counts as other.
std::map<std::string, unsigned> counted(const std::vector<Slot>& slots) {
    std::map<std::string, unsigned> out;
    for (const Slot& s : slots)
        if (s) out[s->item.is_block() ? "block " + std::to_string(*s->item.block_id())
                   : s->item.as_armour() ? "armour"
                                         : "other"] += s->count;
    return out;
}

}  // namespace

using LeavingSave = WorldsDirTest;

TEST_F(LeavingSave, NothingALeaverHoldsVanishesNorGoesToNobody) {
    Screen s;
    s.leaver.inventory.set_slot(4, ItemStack{Item::block(block::DIRT), 30});
    s.leaver.armour[0] = ArmourItem{ArmourSlot::Helmet, ArmourMaterial::Iron, 100};
    s.leaver.sats_tally = 101;
    s.first.sats_tally = 10;
    // A builder walking for the leaver holds 70 stone and a 108 sat fee, which
    // the treasury gets only when he reaches the site.
    s.sim->world.village_treasuries[VILLAGE] = 300;
    const Entity builder = spawn_mob(s.sim->entities, MobType::Villager, {1.5f, 65.0f, 1.5f});
    BuilderCommission job;
    // The commission is tied to the leaver through the patron key, which is how the hand-over can
    // tell whose stone and fee the builder is carrying.
    job.patron = builder::patron_key(1);
    job.locked = {{block::STONE, 70}};
    job.fee = 108;
    job.treasury_credit = 108;
    job.village = std::pair{VILLAGE.x, VILLAGE.z};
    s.sim->entities.get<VillagerComponent>(builder)->commission = job;

    // The sticks are passed in separately from the inventory and must end up in the same grave.
    // The shared sum is the leaver's tally of 101 plus the builder's fee of 108, which makes 209.
    const auto left = leaving::hand_over(*s.sim, s.players(), 1, {ItemStack{Item::material(MaterialId::Stick), 3}});
    EXPECT_EQ(left.notice,
              "Player 2 left. Their things lie in a grave at 5, 65, 5. Their 209 sats were shared among the players "
              "who stay.");
    // The single change is the grave block itself, reported so that the caller learns of the edit
    // to the world.
    ASSERT_EQ(left.changes.size(), 1u);
    EXPECT_EQ(s.sim->world.get_block(STOOD.x, STOOD.y, STOOD.z), block::GRAVE);
    // 209 split between two is 104 each with 1 left over. The first player already had 10, so 10 +
    // 105 makes 115.
    EXPECT_EQ(s.first.sats_tally, 115u) << "105 of 209: the first takes the sat that does not divide";
    EXPECT_EQ(s.third.sats_tally, 104u);
    EXPECT_EQ(s.leaver.sats_tally, 0u);
    EXPECT_FALSE(s.leaver.armour[0]);
    // The commission must be gone from the builder as well. If it stayed, the stone and the fee
    // would exist twice, once with him and once in the grave and the tallies.
    EXPECT_FALSE(s.sim->entities.get<VillagerComponent>(builder)->commission);
    EXPECT_EQ(s.sim->world.village_treasuries[VILLAGE], 300u) << "the fee never reached it";

    // The two who stay save; the world read back holds the same.
    ASSERT_TRUE(sim::save_world(*s.sim, {&s.first, &s.third}, "left", std::nullopt));
    auto back = std::make_unique<SimState>();
    const auto loaded = sim::load_world(*back, "left", false);
    ASSERT_TRUE(loaded) << loaded.error();
    PlayerRecord first, third;
    sim::restore_players({&first, &third}, *loaded, {0.5f, 80.0f, 0.5f});
    EXPECT_EQ(first.sats_tally, 115u);
    EXPECT_EQ(third.sats_tally, 104u);
    EXPECT_EQ(back->world.village_treasuries[VILLAGE], 300u);
    ASSERT_EQ(back->world.get_block(STOOD.x, STOOD.y, STOOD.z), block::GRAVE);
    const GraveData* grave = back->world.grave_at(STOOD);
    ASSERT_TRUE(grave);
    EXPECT_EQ(counted(grave->slots), (std::map<std::string, unsigned>{{"block " + std::to_string(block::DIRT), 30},
                                                                     {"block " + std::to_string(block::STONE), 70},
                                                                     {"armour", 1},
                                                                     {"other", 3}}));
    // The 70 stone exceed one stack of 64, so they have to be spread over at least two grave
    // slots.
    for (const Slot& slot : grave->slots) EXPECT_LE(slot->count, slot->item.stack_limit());
    const auto reclaimed = deaths::reclaim_grave(back->world, STOOD, first.inventory);
    ASSERT_TRUE(reclaimed);
    EXPECT_EQ(reclaimed->notice, "Recovered your things") << "whoever stays can take them";
}

// What the world keeps under the leaver's owner number is nobody's once that
// number is retired: the first who stays owns their blocks, plots and animals,
// and the sats those held are shared with the rest, through a save.
TEST_F(LeavingSave, WhatTheWorldKeepsForTheLeaverPassesToThoseWhoStay) {
    // The leaver's own inventory and tally stay empty, so each sat shared here comes from the
    // world's records and the notice has no sentence about a grave.
    Screen s;
    World& w = s.sim->world;
    const TradeOwner gone = TradeOwner::local(1), heir = TradeOwner::local(0), other = TradeOwner::local(2);
    constexpr BlockPos SHOP{1, 65, 1}, JAR{2, 65, 1}, AUCTION{3, 65, 1}, THEIRS{4, 65, 1};
    w.set_block(SHOP.x, SHOP.y, SHOP.z, block::VENDOR_BLOCK);
    // Four places hold sats for the leaver: 40 in the shop's escrow, 25 in the jar, 30 of auction
    // proceeds and 5 kept. Together they make the 100 in the notice, 50 for each player who stays.
    w.insert_vendor(SHOP, VendorData{.owner = gone, .goods = ItemStack{Item::block(block::DIRT), 1}, .stock = 9,
                                     .escrow = 40});
    w.set_block(JAR.x, JAR.y, JAR.z, block::TIP_JAR);
    w.insert_tip_jar(JAR, TipJarData{.owner = gone, .in_jar = 25});
    w.set_block(AUCTION.x, AUCTION.y, AUCTION.z, block::AUCTION_BLOCK);
    w.insert_auction(AUCTION, AuctionData{.owner = gone, .offering = ItemStack{Item::block(block::STONE), 5},
                                          .proceeds = 30});
    w.set_block(THEIRS.x, THEIRS.y, THEIRS.z, block::TIP_JAR);
    // A jar of the third player's acts as the control: neither its owner nor its 7 sats may
    // change.
    w.insert_tip_jar(THEIRS, TipJarData{.owner = other, .in_jar = 7});
    w.kept_sats = {{gone, 5}, {other, 3}};
    w.plots.push_back(PlotData{.owner = gone, .marker = {8, 65, 8}, .min_x = 8, .max_x = 9, .min_z = 8, .max_z = 9});
    w.market_hubs.push_back(MarketHubData{.owner = gone, .bell = {9, 65, 9}});
    // Bids are looked up by block position, apart from the auction's own record, so they need
    // clearing separately. The leaver's 50 goes and the first player's 40 stays.
    s.sim->auction_bids[THEIRS] = {{1, 50}, {0, 40}};
    const Entity wolf = spawn_mob(s.sim->entities, MobType::Wolf, {1.5f, 65.0f, 3.5f});
    // Animals record their owner in two ways, a wolf as a text key and a horse as a player number.
    // Both have to be moved to the heir.
    s.sim->entities.get<WolfData>(wolf)->ownership.owner_pubkey = "local-player-1";
    const Entity horse = spawn_mob(s.sim->entities, MobType::Horse, {3.5f, 65.0f, 3.5f});
    s.sim->entities.get<HorseData>(horse)->kept_by = 1;

    const auto left = leaving::hand_over(*s.sim, s.players(), 1);
    // The counts group several kinds: shop, jar and auction block make 3, the plot and the market
    // hub make 2, and the wolf and the horse make 2.
    EXPECT_EQ(left.notice,
              "Player 2 left. Their 3 shops, jars and auction blocks, 2 plots and markets and 2 animals are Player "
              "1's now. Their 100 sats were shared among the players who stay.");
    EXPECT_EQ(s.first.sats_tally, 50u);
    EXPECT_EQ(s.third.sats_tally, 50u);
    EXPECT_EQ(s.sim->entities.get<WolfData>(wolf)->ownership.owner_pubkey, "local-player-0");
    EXPECT_EQ(s.sim->entities.get<HorseData>(horse)->kept_by, 0u);
    EXPECT_EQ(s.sim->auction_bids[THEIRS], (std::map<std::uint64_t, std::uint64_t>{{0, 40}})) << "their bid lapses";

    ASSERT_TRUE(sim::save_world(*s.sim, {&s.first, &s.third}, "owned", std::nullopt));
    auto back = std::make_unique<SimState>();
    const auto loaded = sim::load_world(*back, "owned", false);
    ASSERT_TRUE(loaded) << loaded.error();
    const World& r = back->world;
    ASSERT_TRUE(r.vendor_at(SHOP) && r.tip_jar_at(JAR) && r.auction_at(AUCTION) && r.tip_jar_at(THEIRS));
    EXPECT_EQ(r.vendor_at(SHOP)->owner, heir);
    EXPECT_EQ(r.vendor_at(SHOP)->stock, 9u) << "the stock stays in the shop for its new owner";
    // Escrow, jar and proceeds must read zero after the transfer. Had they kept their sats, the
    // new owner could collect money that was already shared out.
    EXPECT_EQ(r.vendor_at(SHOP)->escrow, 0u);
    EXPECT_EQ(r.tip_jar_at(JAR)->owner, heir);
    EXPECT_EQ(r.tip_jar_at(JAR)->in_jar, 0u);
    EXPECT_EQ(r.auction_at(AUCTION)->owner, heir);
    // The goods on offer stay in the auction block and are not moved to a grave, just as the shop
    // keeps its stock.
    EXPECT_EQ(r.auction_at(AUCTION)->offering, (Slot{ItemStack{Item::block(block::STONE), 5}}));
    EXPECT_EQ(r.auction_at(AUCTION)->proceeds, 0u);
    EXPECT_EQ(*r.tip_jar_at(THEIRS), (TipJarData{.owner = other, .in_jar = 7})) << "another's stays theirs";
    // Only the leaver's entry is removed from the kept sats; the third player's 3 are neither
    // shared nor renumbered.
    EXPECT_EQ(r.kept_sats, (std::vector<std::pair<TradeOwner, std::uint64_t>>{{other, 3}}));
    ASSERT_EQ(r.plots.size(), 1u);
    EXPECT_EQ(r.plots[0].owner, heir);
    ASSERT_EQ(r.market_hubs.size(), 1u);
    EXPECT_EQ(r.market_hubs[0].owner, heir);
    PlayerRecord first, third;
    sim::restore_players({&first, &third}, *loaded, {0.5f, 80.0f, 0.5f});
    EXPECT_EQ(first.sats_tally, 50u);
    EXPECT_EQ(third.sats_tally, 50u);
}

// Wherever the leaver stands, their things lie in a grave: with no open cell
// beside them, at the first open cell of their column, never loose on the ground.
TEST(Leaving, ALeaverWithNoRoomBesideThemGetsAGraveInTheirColumn) {
    struct Case {
        const char* what;
        std::uint16_t fill;  // fills the yard from y 65 up to `fill_top`
        std::int32_t fill_top;
        float stand_y;
        BlockPos grave;
    };
    // The search ends at the first open cell, and liquid does not count as open: water up to 80
    // puts the grave at 81, lava up to 75 puts it at 76. From y -5 or from inside stone at 30 it
    // ends at 65, just above the floor. From y 120 the grave goes to 95, not down to the floor.
    const Case cases[] = {
        {"swimming in deep water", block::WATER, 80, 70.0f, {5, 81, 5}},
        {"in lava", block::LAVA, 75, 66.0f, {5, 76, 5}},
        {"below the world", block::AIR, 64, -5.0f, {5, 65, 5}},
        {"above the world", block::AIR, 64, 120.0f, {5, 95, 5}},
        {"inside a block", block::AIR, 64, 30.0f, {5, 65, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        World& w = s.sim->world;
        for (std::int32_t x = 0; x < 16; ++x)
            for (std::int32_t z = 0; z < 16; ++z) {
                // Solid stone from 0 to 63 joins the floor at 64, so a leaver below the world or
                // inside the ground has no gap to use before y 65.
                for (std::int32_t y = 0; y < 64; ++y) w.set_block(x, y, z, block::STONE);
                // With a fill_top of 64 this loop does not run, which leaves plain air above the
                // floor for the last three cases.
                for (std::int32_t y = 65; y <= c.fill_top; ++y) w.set_block(x, y, z, c.fill);
            }
        s.leaver.position = {5.5f, c.stand_y, 5.5f};
        s.leaver.inventory.set_slot(0, ItemStack{Item::block(block::DIRT), 30});
        const auto left = leaving::hand_over(*s.sim, s.players(), 1);
        EXPECT_EQ(left.notice, fmt::format("Player 2 left. Their things lie in a grave at {}, {}, {}.", c.grave.x,
                                           c.grave.y, c.grave.z));
        // Item entities are counted as well as grave contents, because a fallback that dropped the
        // stack on the ground would otherwise only show up as a missing grave.
        EXPECT_EQ(s.sim->entities.count<ItemEntity>(), 0u) << "nothing loose";
        const GraveData* grave = w.grave_at(c.grave);
        ASSERT_TRUE(grave);
        EXPECT_EQ(counted(grave->slots), (std::map<std::string, unsigned>{{"block " + std::to_string(block::DIRT), 30}}));
    }
}

// A leaver's bids and ride end with them: a lot they led is led by the best
// bid left, or by none, and the horse under them is free to move.
TEST(Leaving, ALeaversHighBidsAndMountAreLetGo) {
    Screen s;
    World& w = s.sim->world;
    constexpr BlockPos CONTESTED{1, 65, 1}, ONLY_THEIRS{2, 65, 1}, NOT_THEIRS{3, 65, 1};
    // Places a started lot with a reserve of 20, owned by the third player and ending at tick
    // 1000. The bid table is filled in separately below and has to agree with the high bid given
    // here.
    auto lot = [&](BlockPos at, std::uint64_t high_bid, std::uint64_t bidder) {
        w.set_block(at.x, at.y, at.z, block::AUCTION_BLOCK);
        w.insert_auction(at, AuctionData{.owner = TradeOwner::local(2), .offering = ItemStack{Item::block(block::STONE), 5},
                                         .reserve = 20, .high_bid = high_bid, .high_bidder = bidder,
                                         .last_bid = high_bid, .end_tick = 1000, .started = true});
    };
    lot(CONTESTED, 50, 1);
    lot(ONLY_THEIRS, 60, 1);
    lot(NOT_THEIRS, 30, 0);
    // The three lots cover the three outcomes: the leaver leads with others behind, leads alone,
    // and trails. In the last one the lead must not move when their 25 is withdrawn.
    s.sim->auction_bids[CONTESTED] = {{1, 50}, {0, 40}, {2, 10}};
    s.sim->auction_bids[ONLY_THEIRS] = {{1, 60}};
    s.sim->auction_bids[NOT_THEIRS] = {{0, 30}, {1, 25}};
    const Entity horse = spawn_mob(s.sim->entities, MobType::Horse, {STOOD.x + 0.5f, 65.0f, STOOD.z + 0.5f});
    sim::mounts::mount(*s.sim, s.leaver, horse, MobType::Horse, 1);
    // Makes sure the mount took effect; otherwise the check after the hand-over would pass without
    // testing anything.
    ASSERT_TRUE(s.sim->entities.has<Ridden>(horse));

    (void)leaving::hand_over(*s.sim, s.players(), 1);
    EXPECT_FALSE(s.sim->entities.has<Ridden>(horse)) << "no rider holds it still";
    const AuctionData& contested = *w.auction_at(CONTESTED);
    // With the 50 gone the best bid left is player 0's 40, ahead of player 2's 10. The next bid
    // must then beat 40, not the withdrawn 50, hence 41.
    EXPECT_EQ(contested.high_bidder, std::optional<std::uint64_t>{0});
    EXPECT_EQ(contested.high_bid, 40u);
    EXPECT_EQ(auction::minimum_bid(contested), 41u);
    const AuctionData& only = *w.auction_at(ONLY_THEIRS);
    EXPECT_FALSE(only.high_bidder);
    // With no bidder left the minimum falls back to the reserve of 20 and not to 61, so the old
    // high bid must be cleared along with the bidder.
    EXPECT_EQ(auction::minimum_bid(only), 20u) << "open at its reserve again";
    EXPECT_EQ(w.auction_at(NOT_THEIRS)->high_bidder, std::optional<std::uint64_t>{0});
    EXPECT_EQ(w.auction_at(NOT_THEIRS)->high_bid, 30u);

    // At the end the lot goes to the bid that now leads, paid from its tally.
    s.first.sats_tally = 100;
    // The age equals the lots' end tick exactly, which is already enough to close them.
    w.age_ticks = 1000;
    EXPECT_EQ(auction::tick_auctions(*s.sim, {&s.first, &s.third}), 3u);
    // Player 0 now leads two lots and pays for both: 100 - 40 - 30 leaves 30. The lot without bids
    // is included in the count of 3 but charges nobody.
    EXPECT_EQ(s.first.sats_tally, 30u);
    EXPECT_EQ(w.auction_at(CONTESTED)->proceeds, 40u);
    EXPECT_FALSE(w.auction_at(ONLY_THEIRS)->started) << "unsold, it waits for its owner";
}

TEST(Leaving, WhatTheOthersAreTold) {
    struct Case {
        const char* what;
        bool carries;
        std::uint64_t sats;
        bool third_here;
        const char* notice;
    };
    const Case cases[] = {
        {"empty-handed", false, 0, true, "Player 2 left."},
        {"sats to the one who stays", false, 7, false, "Player 2 left. Their 7 sats are yours."},
        {"things and no sats", true, 0, true, "Player 2 left. Their things lie in a grave at 5, 65, 5."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        if (c.carries) s.leaver.inventory.set_slot(0, ItemStack{Item::block(block::DIRT), 1});
        s.leaver.sats_tally = c.sats;
        // Dropping the third player from the list leaves the leaver at index 1 and one player to
        // receive everything, which changes the wording from shared to yours.
        PlayerList players{&s.first, &s.leaver};
        if (c.third_here) players.push_back(&s.third);
        EXPECT_EQ(leaving::hand_over(*s.sim, players, 1).notice, c.notice);
        // Comparing the first tally with the full sum works because the only case with sats has a
        // single player staying.
        EXPECT_EQ(s.first.sats_tally, c.sats);
        // A leaver who carried nothing must not leave an empty grave behind, so the cell stays
        // air.
        EXPECT_EQ(s.sim->world.get_block(STOOD.x, STOOD.y, STOOD.z), c.carries ? block::GRAVE : block::AIR);
    }
}

}  // namespace leaving_cases
}  // namespace morvatel
