// Builders hired for a plan: the fee, locking and giving back blocks, the
// walk to the site and back, and what a failed job gives back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "items/inventory.hpp"
#include "sim/plans/builder.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

namespace builder_tests {

namespace {

PlanData plan_of(std::size_t cells, std::size_t special) {
    PlanData p;
    p.name = "Hut";
    p.width = 32, p.depth = 32, p.height = 1;
    for (std::size_t i = 0; i < cells; ++i)
        p.cells.push_back({static_cast<std::uint8_t>(i % 32), 0, static_cast<std::uint8_t>(i / 32),
                           i < special ? block::DIAMOND_BLOCK : block::STONE});
    return p;
}

std::uint32_t stone_held(const Inventory& inv) {
    std::uint32_t n = 0;
    for (const Slot& s : inv.slots)
        if (s && s->item == Item::block(block::STONE)) n += s->count;
    return n;
}

constexpr BlockPos SITE{10, 64, 10};
constexpr BlockPos TABLE{0, 64, 0};

// A stone floor, a builder at its table and a patron in slot 0.
struct Yard {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord patron;
    Entity builder;
    Yard() {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
        for (std::int32_t x = -4; x <= 20; ++x)
            for (std::int32_t z = -4; z <= 20; ++z) sim->world.set_block(x, 64, z, block::STONE);
        builder = spawn_mob(sim->entities, MobType::Villager, {0.5f, 65.0f, 0.5f});
        villager().profession = Profession::Builder;
        villager().workstation = TABLE;
    }
    VillagerComponent& villager() { return *sim->entities.get<VillagerComponent>(builder); }
    Position& at() { return *sim->entities.get<Position>(builder); }
    void hire(PlanData plan, builder::BlockCounts locked, std::uint32_t fee) {
        BuilderCommission c;
        c.plan = std::move(plan);
        c.locked = std::move(locked);
        c.patron = builder::patron_key(0);
        c.site = SITE;
        c.table = TABLE;
        c.fee = fee;
        villager().commission = std::move(c);
    }
    std::vector<builder::TickOutcome> step(std::uint64_t tick, bool present = true) {
        return builder::process_builder_commissions(sim->entities, sim->world, tick,
                                                    [&](std::string_view) { return present; });
    }
};

}  // namespace

TEST(Builder, FeeByCellsSpecialBlocksAndStanding) {
    struct Case {
        std::size_t cells, special;
        std::uint8_t tier;
        std::uint32_t fee;
    };
    const Case cases[] = {{40, 2, 2, 220}, {40, 2, 0, 220}, {40, 2, 3, 198}, {40, 2, 4, 165}, {5, 1, 2, 130},
                          {5, 1, 3, 117},  {5, 1, 4, 98},   {0, 0, 2, 100},  {0, 0, 4, 75}};
    for (const Case& c : cases)
        EXPECT_EQ(builder::fee_for_commission(plan_of(c.cells, c.special), c.tier), c.fee)
            << c.cells << " cells, tier " << int(c.tier);
    for (std::uint16_t id : {18, 20, 21, 22, 28, 29}) EXPECT_TRUE(builder::is_special_block(id)) << id;
    for (std::uint16_t id : {19, 23, 27}) EXPECT_FALSE(builder::is_special_block(id)) << id;
}

TEST(Builder, LockingTakesFromSlotsInOrderOrNothingAtAll) {
    Inventory inv;
    inv.set_slot(2, ItemStack{Item::block(block::STONE), 64});
    inv.set_slot(5, ItemStack{Item::block(block::STONE), 20});
    inv.set_slot(9, ItemStack{Item::block(block::STONE), 30});
    auto short_by = builder::lock_materials_for_commission(plan_of(120, 0), inv);
    EXPECT_EQ(std::get<builder::Shortage>(short_by), (builder::Shortage{block::STONE, 120, 114}));
    EXPECT_EQ(stone_held(inv), 114u) << "nothing taken";

    auto locked = builder::lock_materials_for_commission(plan_of(100, 0), inv);
    EXPECT_EQ(std::get<builder::BlockCounts>(locked), (builder::BlockCounts{{block::STONE, 100}}));
    EXPECT_FALSE(inv.slots[2].has_value());
    EXPECT_FALSE(inv.slots[5].has_value());
    EXPECT_EQ(inv.slots[9]->count, 14);
}

TEST(Builder, RefundFillsTheInventoryAndDropsTheRestInStacks) {
    Yard y;
    for (std::size_t i = 0; i < y.patron.inventory.slots.size(); ++i)
        y.patron.inventory.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
    y.patron.inventory.set_slot(0, std::nullopt);
    y.patron.inventory.set_slot(1, ItemStack{Item::block(block::STONE), 28});  // room for 100 stone in all
    const builder::RefundIntent r{builder::patron_key(0), {{block::STONE, 300}}, 50,
                                  builder::RefundReason::CouldNotReachSite};
    EXPECT_EQ(builder::give_refund(*y.sim, y.patron, r), "Builder couldn't reach the site — 300 materials and 50 sats refunded.");
    EXPECT_EQ(stone_held(y.patron.inventory), 128u);
    EXPECT_EQ(y.patron.sats_tally, 50u);
    std::vector<int> dropped;
    y.sim->entities.each<const ItemEntity>([&](Entity, const ItemEntity& i) { dropped.push_back(i.stack.count); });
    std::ranges::sort(dropped);
    EXPECT_EQ(dropped, (std::vector<int>{8, 64, 64, 64})) << "200 blocks as stacks, not 200 items";

    y.patron.bitcoin_enabled = false;
    EXPECT_EQ(builder::give_refund(*y.sim, y.patron, {builder::patron_key(0), {}, 50, builder::RefundReason::SiteTaken}),
              "Build site was taken — 0 materials and 50 sats refunded.");
    EXPECT_EQ(y.patron.sats_tally, 100u) << "sats the fee took come back whatever the switch says";
}

// The fee leaves the patron's tally once and a failed job gives back exactly
// that, whatever the payout skimmed on its way to the treasury.
TEST(Builder, HiringTakesTheFeeOnceAndAFailedJobGivesItBackOnce) {
    constexpr GridCell VILLAGE{0, 0};
    const builder::CommissionOrder order{
        .plan = plan_of(4, 0), .site = SITE, .table = TABLE, .fee = 108, .village = VILLAGE};
    struct Case {
        const char* name;
        std::uint64_t sats;
        std::uint8_t stone;
        bool hired;
    };
    const Case cases[] = {
        {"one sat short", 107, 4, false},
        {"one block short", 108, 3, false},
        {"exactly enough", 108, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Yard y;
        y.sim->economy_rates.skim_bps = 1000;
        y.patron.sats_tally = c.sats;
        y.patron.inventory.set_slot(3, ItemStack{Item::block(block::STONE), c.stone});
        const auto done = builder::hire_builder(*y.sim, y.patron, 0, y.builder, order);
        EXPECT_EQ(done.hired, c.hired) << done.text;
        if (!c.hired) {
            EXPECT_EQ(y.patron.sats_tally, c.sats);
            EXPECT_EQ(stone_held(y.patron.inventory), c.stone);
            EXPECT_FALSE(y.villager().commission.has_value());
            EXPECT_TRUE(y.sim->world.village_treasuries.empty());
            continue;
        }
        EXPECT_EQ(done.text, "Commission confirmed — 108 sats to the village treasury.");
        EXPECT_EQ(y.patron.sats_tally, 0u);
        EXPECT_EQ(stone_held(y.patron.inventory), 0u);
        EXPECT_EQ(y.sim->world.village_treasuries.at(VILLAGE), 98u) << "the fee less the skim";
        EXPECT_FALSE(builder::hire_builder(*y.sim, y.patron, 0, y.builder, order).hired) << "one job at a time";

        PlayerRecord* players[] = {&y.patron};
        EXPECT_EQ(builder::refund_walking_commissions(*y.sim, players),
                  std::vector<std::string>{"Builder couldn't reach the site — 4 materials and 108 sats refunded."});
        EXPECT_EQ(y.patron.sats_tally, 108u);
        EXPECT_EQ(stone_held(y.patron.inventory), 4u);
    }
}

// A split-screen patron who leaves while the builder walks: the fee waits
// for their owner, the blocks lie at the drafting table, and the player who
// moves into their slot gets neither but keeps a commission of their own.
TEST(Builder, APatronWhoLeavesLosesNothingAndNobodyElseGainsIt) {
    Yard y;
    y.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    const Entity second = spawn_mob(y.sim->entities, MobType::Villager, {2.5f, 65.0f, 0.5f});
    BuilderCommission theirs = *y.villager().commission;
    theirs.patron = builder::patron_key(1);
    y.sim->entities.get<VillagerComponent>(second)->commission = theirs;

    builder::patron_left(*y.sim, 0, TradeOwner::local(7));
    EXPECT_FALSE(y.villager().commission.has_value());
    EXPECT_EQ(y.sim->world.kept_sats,
              (std::vector<std::pair<TradeOwner, std::uint64_t>>{{TradeOwner::local(7), 108}}));
    unsigned at_table = 0;
    y.sim->entities.each<const Position, const ItemEntity>([&](Entity, const Position& p, const ItemEntity& i) {
        if (std::abs(p.x - (TABLE.x + 0.5f)) < 1.0f && std::abs(p.z - (TABLE.z + 0.5f)) < 1.0f) at_table += i.stack.count;
    });
    EXPECT_EQ(at_table, 4u);
    EXPECT_EQ(y.sim->entities.get<VillagerComponent>(second)->commission->patron, builder::patron_key(0))
        << "the next player moved into slot 0";

    PlayerRecord* players[] = {&y.patron};
    (void)builder::refund_walking_commissions(*y.sim, players);
    EXPECT_EQ(y.patron.sats_tally, 108u) << "only their own fee";
}

TEST(Builder, PatronKeysNameLocalSlots) {
    EXPECT_EQ(builder::patron_slot("local-player-3"), 3u);
    EXPECT_EQ(builder::patron_slot("local-player-+1"), 1u);
    for (const char* bad : {"local-player-", "local-player-x", "npub1abc", "local-player--1", "local-player-1 "})
        EXPECT_FALSE(builder::patron_slot(bad).has_value()) << bad;
}

}  // namespace builder_tests
