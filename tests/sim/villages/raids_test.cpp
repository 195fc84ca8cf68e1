/*
 * Follows a raid from the roll that warns a village, through the wave and the kills credited to
 * defenders, to the settlement that pays sats, items and reputation or lets the village fall.
 * RaidWorld sets up one generated village with villagers, a treasury and players, and its tests
 * either let the scheduler create the raid or push one in by hand. Sats are moved, not made: a
 * stake sits in the raid until settlement, and what no defender takes returns to the village
 * treasury. Smaller tests cover share arithmetic, campfire warnings, vendors, reloading and
 * village discovery.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/raid.hpp"
#include "sim/state/player_record.hpp"
#include "sim/villages/raids.hpp"
#include "sim/economy/treasury.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/villages.hpp"

using namespace morvatel;

namespace {

constexpr std::uint32_t RAID_SEED = 1;

// A village of the seed with at least `houses` houses.
std::pair<GridCell, BlockPos> raid_village(const BiomeGenerator& gen, std::size_t houses) {
    // Takes the first match in a 25 by 25 square of cells, so the village is fixed by the seed and
    // the generator and stays the same from run to run.
    for (std::int32_t gz = -12; gz <= 12; ++gz)
        for (std::int32_t gx = -12; gx <= 12; ++gx)
            if (auto l = village_gen::layout_for_cell(RAID_SEED, gx, gz, gen))
                if (l->houses.size() >= houses) return {{gx, gz}, l->centre};
    // A failed search is not reported: the caller gets a value-initialised pair. RAID_SEED
    // therefore has to be one with a large enough village within 12 cells of the origin.
    return {};
}

struct RaidWorld {
    SimState sim;
    GridCell cell;
    BlockPos anchor;
    std::vector<PlayerRecord> players;

    // The defaults make a village that can be raided: five villagers is the fewest the scheduler
    // accepts, and the treasury is not empty. Tests pass 4 villagers or 0 sats to rule a scheduled
    // raid out.
    explicit RaidWorld(std::uint32_t villagers = 5, std::uint64_t treasury = 1000, std::size_t n_players = 2) {
        sim.biomes = BiomeGenerator{RAID_SEED};
        // The search reads sim.biomes, so the generator has to be assigned before this.
        std::tie(cell, anchor) = raid_village(sim.biomes, 5);
        sim.world.village_anchors[cell] = anchor;
        sim.world.village_treasuries[cell] = treasury;
        for (std::uint32_t i = 0; i < villagers; ++i)
            spawn_mob(sim.entities, MobType::Villager, {anchor.x + 0.5f + i, anchor.y + 1.0f, anchor.z + 0.5f});
        players.resize(n_players);
        for (auto& p : players) p.position = {anchor.x + 2.0f, anchor.y + 1.0f, anchor.z + 2.0f};
    }
    // Hands out pointers into players, so whatever a raid step changes can be read back from
    // there. A player's index is also the slot under which kills are tabled. Resizing players
    // would leave an earlier list dangling.
    PlayerList list() {
        PlayerList out;
        for (auto& p : players) out.push_back(&p);
        return out;
    }
    // The first period whose roll raids the village.
    std::uint64_t raiding_period() {
        // Each period is tried on a new World holding just the anchors and treasuries, because a
        // roll that succeeds takes a stake and a period runs once per world. The real world stays
        // unrolled for the test. A result of 0 means no raid in periods 1 to 199, so callers
        // assert against it.
        for (std::uint64_t p = 1; p < 200; ++p) {
            World copy;
            copy.village_anchors = sim.world.village_anchors;
            copy.village_treasuries = sim.world.village_treasuries;
            if (!raid::tick_scheduler_daily(copy, sim.entities, sim.biomes, p, p * 6000).empty()) return p;
        }
        return 0;
    }
    Raid& only_raid() { return sim.world.raids.at(0); }
    // A raid already in the field with the given wave.
    Raid& active(WaveKind kind, std::uint64_t stake, std::uint64_t spawn_tick = 6000) {
        Raid r;
        r.id = 7;
        r.village_id = cell;
        r.village_anchor = anchor;
        r.wave_kind = kind;
        // The stake is noted in the raid but not taken out of the treasury. Tests that check sums
        // after this start with a treasury of 0, so the stake is the whole amount in play.
        r.treasury_drain = stake;
        r.spawn_at_tick = spawn_tick;
        r.status = RaidStatus::Active;
        r.mobs_total = r.mobs_alive = raid::wave_size(kind);
        sim.world.raids.push_back(r);
        // Adding or removing raids can invalidate this reference, so set the raid up before the
        // next step and look it up again afterwards.
        return sim.world.raids.back();
    }
    std::uint64_t treasury() { return sim.world.village_treasuries[cell]; }
};

}  // namespace

TEST(Treasury, BountySharesSplitByKillsAndKeepTheRoundingInTheRemainder) {
    struct Case {
        raid::Contributions table;
        std::uint64_t pool;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> shares;
        std::uint64_t remainder;
    };
    // A share is pool × kills / total kills, rounded down, and listed by slot whatever the order
    // of the table. With 10 sats and three single kills, each gets 3 and 1 is left over. A share
    // that rounds to 0 gets no row, so 1 sat between two stays whole in the remainder. In the last
    // row, pool × kills does not fit in 64 bits.
    const Case cases[] = {
        {{{1, 3}, {0, 1}}, 100, {{0, 25}, {1, 75}}, 0},
        {{{2, 1}, {0, 1}, {1, 1}}, 10, {{0, 3}, {1, 3}, {2, 3}}, 1},
        {{{0, 1}, {1, 1}}, 1, {}, 1},
        {{{0, 0}, {1, 4}}, 8, {{1, 8}}, 0},
        {{}, 50, {}, 50},
        {{{0, 2}}, 0, {}, 0},
        {{{0, 0xFFFFFFFFu}}, ~0ull, {{0, ~0ull}}, 0},  // needs the wide product
    };
    for (const Case& c : cases) {
        auto split = raid::bounty_shares(c.table, c.pool);
        EXPECT_EQ(split.shares, c.shares) << c.pool;
        EXPECT_EQ(split.remainder, c.remainder) << c.pool;
    }
}

TEST(Treasury, CreditSaturatesAndLeaderboardRanksByKillsThenSlot) {
    raid::Treasuries t;
    EXPECT_EQ(raid::credit_treasury(t, 1, 2, 40), 40u);
    // Plain addition would wrap round to 39 here; the credit stops at the largest value instead.
    EXPECT_EQ(raid::credit_treasury(t, 1, 2, ~0ull), ~0ull);

    raid::Leaderboard board;
    raid::tally_raid_kills_into_leaderboard(board, 0, 0, {{2, 5}, {0, 5}, {1, 7}, {3, 0}});
    // Another village's 50 kills must not show up in the ranking of (0, 0).
    raid::tally_raid_kills_into_leaderboard(board, 9, 9, {{4, 50}});
    using Row = std::pair<std::uint64_t, std::uint32_t>;
    // Slots 0 and 2 tie on 5 kills and the lower slot goes first, although slot 2 was tallied
    // before it.
    EXPECT_EQ(raid::top_defenders(board, 0, 0, 3), (std::vector<Row>{{1, 7}, {0, 5}, {2, 5}}));
    EXPECT_EQ(raid::top_defenders(board, 0, 0, 1), (std::vector<Row>{{1, 7}}));
    EXPECT_FALSE(board.contains(LeaderboardKey{{0, 0}, 3})) << "no kills, no place";
}

TEST(Treasury, CampfireWarningsReachTwentyFourBlocksOfLiveCampfires) {
    World w;
    w.village_anchors[{0, 0}] = {0, 10, 0};
    // The limit is tested on both sides: near is exactly 24 blocks from the anchor, far is 25.
    const BlockPos near{24, 10, 0}, far{0, 10, 25}, replaced{3, 10, 3}, high{1, 15, 1};
    for (BlockPos p : {near, far, replaced, high}) {
        w.set_block(p.x, p.y, p.z, block::CAMPFIRE);
        w.insert_campfire(p, CampfireData{});
    }
    // Changing the block leaves the campfire's record behind, so the warning has to look at the
    // block as well as the record.
    w.set_block(replaced.x, replaced.y, replaced.z, block::STONE);
    auto chunks = raid::set_warning_on_village_campfires(w, 0, 0, true);
    EXPECT_TRUE(w.campfire_at(near)->raid_warning);
    EXPECT_TRUE(w.campfire_at(high)->raid_warning);
    EXPECT_FALSE(w.campfire_at(far)->raid_warning);
    EXPECT_FALSE(w.campfire_at(replaced)->raid_warning);
    // Of the campfires that get the warning, high is the one in this chunk; near, at x 24, lies in
    // the next one along x.
    EXPECT_TRUE(chunks.contains(ChunkKey{0, 0, 0}));
    EXPECT_TRUE(chunks.contains(ChunkKey{0, 1, 0})) << "the smoke above a campfire at y 15";
    raid::set_warning_on_village_campfires(w, 0, 0, false);
    EXPECT_FALSE(w.campfire_at(near)->raid_warning);
    EXPECT_TRUE(raid::set_warning_on_village_campfires(w, 5, 5, true).empty()) << "no such village";
}

TEST(Treasury, VendorsBelongToVillagesWithin64AndWarnedVillagesFlagSupplies) {
    std::map<GridCell, BlockPos> anchors{{{0, 0}, {0, 0, 0}}};
    EXPECT_EQ(raid::village_for_vendor_position(anchors, {64, 0, 0}), (GridCell{0, 0}));
    EXPECT_EQ(raid::village_for_vendor_position(anchors, {65, 0, 0}), std::nullopt);

    World w;
    w.village_anchors = anchors;
    // A new Raid counts as warned, so it marks supplies until its status changes below.
    Raid r;
    r.village_id = {0, 0};
    w.raids.push_back(r);
    const Item bread = Item::material(MaterialId::Bread);
    EXPECT_TRUE(raid::should_highlight_as_raid_supplies(w, {5.5f, 0.5f, 0.5f}, bread));
    EXPECT_FALSE(raid::should_highlight_as_raid_supplies(w, {5.5f, 0.5f, 0.5f}, Item::block(block::STONE)));
    EXPECT_TRUE(raid::should_highlight_as_raid_supplies(w, {5.5f, 0.5f, 0.5f}, Item::tool_new(ToolType::Sword, ToolMaterial::Wood)));
    w.raids[0].status = RaidStatus::Active;
    EXPECT_FALSE(raid::should_highlight_as_raid_supplies(w, {5.5f, 0.5f, 0.5f}, bread)) << "the wave is out";
}

TEST(RaidScheduler, NeedsFiveVillagersAndPicksTheWaveByTreasury) {
    RaidWorld four(4), five(5);
    std::uint64_t p = five.raiding_period();
    ASSERT_NE(p, 0u);
    // Same seed and treasury as the village of five, and the range includes p, so the missing
    // villager is what keeps raids away.
    for (std::uint64_t q = 1; q < 200; ++q)
        EXPECT_TRUE(raid::tick_scheduler_daily(four.sim.world, four.sim.entities, four.sim.biomes, q, q * 6000).empty());

    auto ids = raid::tick_scheduler_daily(five.sim.world, five.sim.entities, five.sim.biomes, p, p * 6000);
    ASSERT_EQ(ids, std::vector<std::uint32_t>{1});
    EXPECT_EQ(five.only_raid().status, RaidStatus::Warned);
    // The stake leaves the treasury when the warning is given: 1000 becomes 500 in the raid and
    // 500 in the village.
    EXPECT_EQ(five.only_raid().treasury_drain, 500u);
    EXPECT_EQ(five.treasury(), 500u);
    EXPECT_TRUE(raid::tick_scheduler_daily(five.sim.world, five.sim.entities, five.sim.biomes, p, p * 6000).empty())
        << "one run per period";

    // Both limits belong to the larger wave: 500 is already Medium and 5000 already Large.
    for (auto [sats, kind] : {std::pair{499ull, WaveKind::Small}, {500ull, WaveKind::Medium},
                              {4999ull, WaveKind::Medium}, {5000ull, WaveKind::Large}})
        EXPECT_EQ(raid::wave_for_treasury(sats), kind) << sats;

    // An empty treasury leaves nothing to stake, so even a full village is passed over.
    RaidWorld poor(5, 0);
    for (std::uint64_t q = 1; q < 50; ++q)
        EXPECT_TRUE(raid::tick_scheduler_daily(poor.sim.world, poor.sim.entities, poor.sim.biomes, q, 0).empty());
}

TEST(RaidLifecycle, AMediumWaveSpawnsTenInOrderAndAnUnbeatenOneFalls) {
    RaidWorld rw;
    Raid& r = rw.active(WaveKind::Medium, 500);
    // Turns the active raid back into one that was warned at tick 100 and has not spawned yet,
    // with no raiders alive. The wave is then due at 100 + 6000 = 6100, and one tick earlier
    // nothing may come.
    r.status = RaidStatus::Warned;
    r.spawn_at_tick.reset();
    r.mobs_alive = 0;
    r.warning_at_tick = 100;
    EXPECT_TRUE(raid::tick_raids(rw.sim.world.raids, 6099).spawns.empty());
    auto progress = raid::tick_raids(rw.sim.world.raids, 6100);
    ASSERT_EQ(progress.spawns.size(), 1u);
    const auto& raiders = progress.spawns[0].raiders;
    ASSERT_EQ(raiders.size(), 10u);
    std::vector<MobType> kinds;
    for (const auto& [k, at] : raiders) {
        kinds.push_back(k);
        // Raiders appear in a ring 16 to 20 blocks from the middle of the anchor block, measured
        // on the ground; the extra 0.01 allows for float rounding.
        const float dx = at[0] - (rw.anchor.x + 0.5f), dz = at[2] - (rw.anchor.z + 0.5f);
        EXPECT_GE(std::sqrt(dx * dx + dz * dz), 15.99f);
        EXPECT_LE(std::sqrt(dx * dx + dz * dz), 20.01f);
        EXPECT_EQ(at[1], rw.anchor.y + 1.0f);
    }
    EXPECT_EQ(std::ranges::count(kinds, MobType::Brigand), 6);
    // The order of the MobType values is the spawn order here, so reordering that enum would break
    // this check.
    EXPECT_TRUE(std::ranges::is_sorted(kinds, {}, [](MobType k) { return static_cast<int>(k); }));
    EXPECT_EQ(kinds.back(), MobType::Berserker);
    EXPECT_EQ(rw.only_raid().mobs_alive, 10u);
    EXPECT_EQ(rw.only_raid().status, RaidStatus::Active);

    // The wave has 12000 ticks from its spawn, not from the warning: at 18099 the raid goes on, at
    // 18100 the village falls with all ten raiders alive.
    EXPECT_TRUE(raid::tick_raids(rw.sim.world.raids, 6100 + 11999).resolutions.empty());
    auto fell = raid::tick_raids(rw.sim.world.raids, 6100 + 12000);
    ASSERT_EQ(fell.resolutions.size(), 1u);
    EXPECT_EQ(fell.resolutions[0].outcome, RaidStatus::Fell);
}

TEST(RaidLifecycle, KillsCreditTheNearestLivingDefenderWithinReachOfTheCentre) {
    RaidWorld rw;
    rw.active(WaveKind::Small, 100);
    PlayerRecord &a = rw.players[0], &b = rw.players[1];
    const std::array<float, 3> centre{rw.anchor.x + 0.5f, rw.anchor.y + 0.5f, rw.anchor.z + 0.5f};
    a.position = {centre[0] + 10, centre[1], centre[2]};
    b.position = {centre[0] - 10, centre[1], centre[2]};
    // The raider falls 2 blocks from b and 22 from a, so b is credited as long as b counts as a
    // defender.
    const std::array<float, 3> near_b{centre[0] - 12, centre[1], centre[2]};

    raid::credit_raid_kill(rw.sim.world, 7, near_b, rw.list());
    b.dead = true;
    raid::credit_raid_kill(rw.sim.world, 7, near_b, rw.list());
    b.dead = false;
    b.position[0] = centre[0] - 30;  // out of reach of the village
    raid::credit_raid_kill(rw.sim.world, 7, near_b, rw.list());
    a.position[0] = centre[0] + 30;
    raid::credit_raid_kill(rw.sim.world, 7, near_b, rw.list());
    raid::credit_raid_kill(rw.sim.world, 99, near_b, rw.list());  // no such raid
    const Raid& r = rw.only_raid();
    // A Small wave has 5 raiders. The first kill goes to b, the second to a because b is dead, and
    // the third to a although b, 18 blocks away, is nearer. The fourth finds nobody in reach but
    // still lowers the count, and raid 99 changes nothing: 5 - 4 = 1.
    EXPECT_EQ(r.contribution_table, (raid::Contributions{{1, 1}, {0, 2}}));
    EXPECT_EQ(r.mobs_alive, 1u);
    EXPECT_FALSE(r.killing_blow);
    raid::credit_raid_kill(rw.sim.world, 7, near_b, rw.list());
    EXPECT_EQ(rw.only_raid().mobs_alive, 0u);
    EXPECT_FALSE(rw.only_raid().killing_blow) << "nobody near: the last kill credits nobody";

    // Raiders at 0 health are credited once and lose their mark.
    RaidWorld again;
    again.active(WaveKind::Small, 100);
    // Spawning a raider by hand does not raise mobs_alive, which already stands at 5 for the wave;
    // one credited death therefore leaves 4.
    Entity e = raid::spawn_raider(again.sim.entities, 7, MobType::Brigand,
                                  {again.anchor.x + 3.0f, again.anchor.y + 1.0f, again.anchor.z + 0.5f});
    again.sim.entities.get<Health>(e)->current = 0;
    EXPECT_EQ(raid::credit_fallen_raiders(again.sim, again.list()), 1u);
    EXPECT_EQ(raid::credit_fallen_raiders(again.sim, again.list()), 0u);
    EXPECT_FALSE(again.sim.entities.has<RaidMember>(e));
    EXPECT_EQ(again.only_raid().mobs_alive, 4u);
}

TEST(RaidSettlement, DefendersGainReputationAndBlockedSharesGoBackToTheTreasury) {
    RaidWorld rw(5, 0, 2);
    Raid& r = rw.active(WaveKind::Medium, 100);
    r.mobs_alive = 0;
    // Three holders share the pool by 6 kills, but slot 5 matches no player and slot 1 refuses
    // sats, so slot 0 is the one that gets paid.
    r.contribution_table = {{0, 3}, {1, 1}, {5, 2}};  // slot 5 is nobody
    r.killing_blow = 0;
    rw.players[1].bitcoin_enabled = false;  // their share is refused
    // One tick after the spawn at 6000, far from the 12000-tick limit, so the raid ends because no
    // raider is left.
    rw.sim.clock.tick_count = 6001;
    raid::run_raid_step(rw.sim, rw.list());

    EXPECT_TRUE(rw.sim.world.raids.empty());
    const std::uint64_t paid = rw.players[0].sats_tally;
    EXPECT_GT(paid, 0u);
    EXPECT_EQ(rw.players[1].sats_tally, 0u);
    // The amount paid is read back rather than fixed here; the rule under test is that payment and
    // treasury together still make up the 100 at stake.
    EXPECT_EQ(rw.treasury(), 100u - paid) << "refused and unowned shares go back to the village";
    // Slot 0, which holds the killing blow, ends with 20, and slot 1 with 10. Refusing sats costs
    // a player neither the reputation nor the ingot checked below.
    EXPECT_EQ(rw.players[0].reputation.score(rw.cell), 20);
    EXPECT_EQ(rw.players[1].reputation.score(rw.cell), 10);
    for (auto& p : rw.players) {
        auto has_ingot = std::ranges::any_of(p.inventory.slots, [](const Slot& s) {
            return s && s->item == Item::material(MaterialId::IronIngot);
        });
        EXPECT_TRUE(has_ingot);
    }
    ASSERT_EQ(rw.sim.notices.size(), 1u);
    EXPECT_EQ(rw.sim.notices[0].text,
              fmt::format("Raid defended! +10 rep with the village + {} sats split among defenders (sandbox)", paid));
    EXPECT_EQ((rw.sim.world.raid_leaderboard[LeaderboardKey{rw.cell, 0}]), 3u);

    // A fallen raid returns its stake and costs everyone 10.
    rw.active(WaveKind::Small, 60, 0);
    // With a spawn at tick 0, this is the very tick at which the time runs out. The raid still has
    // its raiders and nobody has a kill, so both players lose 10 and the stake of 60 joins the 100
    // - paid already in the treasury.
    rw.sim.clock.tick_count = 12000;
    raid::run_raid_step(rw.sim, rw.list());
    EXPECT_EQ(rw.treasury(), 160u - paid);
    EXPECT_EQ(rw.players[0].reputation.score(rw.cell), 10);
    EXPECT_EQ(rw.players[1].reputation.score(rw.cell), 0);
    EXPECT_EQ(rw.sim.notices.back().text, "The village fell. Reputation lost with every player.");
}

TEST(RaidSettlement, AFullInventoryDropsTheRewardAtTheRaidsOwnVillage) {
    RaidWorld rw(5, 0, 1);
    // Full stacks of another item leave neither an empty slot nor a stack to add to, so the reward
    // has to be dropped.
    for (Slot& s : rw.players[0].inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
    rw.sim.world.village_anchors.clear();  // the raid still knows where it was
    Raid& r = rw.active(WaveKind::Large, 2000);
    r.mobs_alive = 0;
    r.contribution_table = {{0, 1}};
    rw.sim.clock.tick_count = 6001;
    raid::run_raid_step(rw.sim, rw.list());
    std::vector<Position> drops;
    rw.sim.entities.each<const Position, const ItemEntity>([&](Entity, const Position& p, const ItemEntity& it) {
        EXPECT_EQ(it.stack.item, Item::material(MaterialId::Diamond));
        drops.push_back(p);
    });
    ASSERT_EQ(drops.size(), 1u);
    // The height comes from the anchor stored in the raid, since the world's own entry was cleared
    // above.
    EXPECT_FLOAT_EQ(drops[0].y, rw.anchor.y + 1.4f);
}

// The warning is told only to players who keep a sats account, and without
// the world's sats switch a large raid pays in iron rather than a diamond.
TEST(RaidSettlement, TheWarningAndTheRewardFollowTheSatsFlags) {
    for (bool accounts : {true, false}) {
        RaidWorld rw(5, 1000, 2);
        // Accounts are switched off for both first, so in the first pass player 1 is the single
        // reader of the warning, and in the second there is none.
        for (auto& p : rw.players) p.bitcoin_enabled = false;
        rw.players[1].bitcoin_enabled = accounts;
        const std::uint64_t period = rw.raiding_period();
        ASSERT_NE(period, 0u);
        rw.sim.clock.tick_count = period * 6000;
        raid::run_raid_step(rw.sim, rw.list());
        // The raid is scheduled either way; the account flags decide about the notice, not about
        // the raid.
        ASSERT_EQ(rw.sim.world.raids.size(), 1u);
        EXPECT_EQ(rw.sim.notices.size(), accounts ? 1u : 0u) << accounts;
    }
    for (bool sats : {true, false}) {
        RaidWorld rw(5, 0, 1);
        // This switch belongs to the world, unlike bitcoin_enabled, which belongs to a player and
        // is left at its default here.
        rw.sim.economy_rates.server_bitcoin = sats;
        Raid& r = rw.active(WaveKind::Large, 2000);
        r.mobs_alive = 0;
        r.contribution_table = {{0, 1}};
        rw.sim.clock.tick_count = 6001;
        raid::run_raid_step(rw.sim, rw.list());
        const Item want = sats ? Item::material(MaterialId::Diamond) : Item::tool(ToolType::Sword, ToolMaterial::Iron, 250);
        EXPECT_TRUE(std::ranges::any_of(rw.players[0].inventory.slots, [&](const Slot& s) { return s && s->item == want; }))
            << sats;
    }
}

TEST(RaidReload, WarnedRaidsAreWarnedAgainAndActiveOnesCalledOff) {
    RaidWorld rw(5, 0);
    rw.sim.world.set_block(rw.anchor.x, rw.anchor.y, rw.anchor.z, block::CAMPFIRE);
    rw.sim.world.insert_campfire(rw.anchor, CampfireData{.raid_warning = true});
    Raid& active = rw.active(WaveKind::Medium, 500, 90000);
    active.contribution_table = {{0, 4}};
    // Copied before the push below, which could invalidate the reference to the first raid.
    Raid warned = active;
    warned.id = 8;
    // Outside the cells raid_village searches, so this can't be the same village, and the treasury
    // and campfire checks below concern the active raid alone.
    warned.village_id = {99, 99};
    warned.status = RaidStatus::Warned;
    warned.warning_at_tick = 80000;
    warned.spawn_at_tick.reset();
    rw.sim.world.raids.push_back(warned);

    // Calling off the active raid returns its stake of 500, clears the campfire warning and pays
    // or punishes nobody, despite the four kills in its table. The warned raid gets the tick
    // passed in as its new warning time; with its old 80000 it would not spawn until tick 86000.
    raid::settle_after_load(rw.sim.world, 0);
    ASSERT_EQ(rw.sim.world.raids.size(), 1u);
    EXPECT_EQ(rw.only_raid().id, 8u);
    EXPECT_EQ(rw.only_raid().warning_at_tick, 0u);
    EXPECT_EQ(rw.treasury(), 500u);
    EXPECT_FALSE(rw.sim.world.campfire_at(rw.anchor)->raid_warning);
    EXPECT_EQ(rw.players[0].reputation.score(rw.cell), 0);
    EXPECT_EQ(raid::tick_raids(rw.sim.world.raids, 6000).spawns.size(), 1u) << "the warning runs its course again";
}

TEST(Villages, DiscoveryWithin24AndReputationFadesTowardZero) {
    World w;
    w.village_anchors[{0, 0}] = {0, 64, 0};
    w.village_anchors[{3, 3}] = {1536, 64, 1536};
    std::vector<PlayerRecord> players(2);
    // A distance of exactly 24 still discovers the village, while the other player's 24.5 does
    // not.
    players[0].position = {24.0f, 64.0f, 0.0f};
    players[1].position = {0.0f, 64.0f, 24.5f};
    PlayerList list{&players[0], &players[1]};
    std::set<GridCell> seen0, seen1;
    // The sets of seen villages run parallel to the player list. The call adds the new cell to the
    // finder's set, and that is why the second call has nothing to tell.
    EXPECT_EQ(raid::discover_villages(w, list, {&seen0, &seen1}), "You've found a village! (0, 0)");
    EXPECT_EQ(seen0, (std::set<GridCell>{{0, 0}}));
    EXPECT_TRUE(seen1.empty());
    EXPECT_EQ(raid::discover_villages(w, list, {&seen0, &seen1}), std::nullopt) << "told once";

    // Scores move one step toward zero from either side and stop there: 2 becomes 1, -1 becomes 0
    // and 0 stays.
    players[0].reputation.adjust({0, 0}, 2);
    players[0].reputation.adjust({3, 3}, -1);
    players[1].reputation.adjust({0, 0}, 0);
    raid::decay_reputation(list);
    EXPECT_EQ(players[0].reputation.score({0, 0}), 1);
    EXPECT_EQ(players[0].reputation.score({3, 3}), 0);
    EXPECT_EQ(players[1].reputation.score({0, 0}), 0);
}
