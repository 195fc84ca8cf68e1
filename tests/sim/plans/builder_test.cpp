// Builders hired for a plan: the fee, locking and giving back blocks, the
// walk to the site and back, and what a failed job gives back.
#include <gtest/gtest.h>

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
              "Build site was taken — 0 materials refunded; the sats refund was blocked.");
}

TEST(Builder, ArrivesWithinTwoAndAHalfOrGivesUpAfterTwelveHundredTicks) {
    Yard y;
    y.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    y.at() = {SITE.x + 0.5f + 2.5f, static_cast<float>(SITE.y), SITE.z + 0.5f};
    auto o = y.step(1);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].action, builder::TickAction::ArrivedAtSite);
    ASSERT_TRUE(y.sim->world.construction_anchors.contains(SITE));
    EXPECT_EQ(y.villager().commission->phase, CommissionPhase::Constructing);

    Yard far;
    far.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    far.at() = {500.0f, 65.0f, 500.0f};
    for (std::uint64_t t = 0; t < builder::GIVE_UP_TICKS; ++t)
        ASSERT_EQ(far.step(t)[0].action, builder::TickAction::None) << t;
    o = far.step(builder::GIVE_UP_TICKS);
    ASSERT_TRUE(o[0].refund.has_value());
    EXPECT_EQ(o[0].refund->materials, (builder::BlockCounts{{block::STONE, 4}}));
    EXPECT_EQ(o[0].refund->sats, 108u);
    EXPECT_FALSE(far.villager().commission.has_value()) << "a cancelled commission is dropped";
}

TEST(Builder, BuildsWhileThePatronIsHereThenWalksBack) {
    Yard y;
    y.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    y.at() = {SITE.x + 0.5f, 65.0f, SITE.z + 0.5f};
    (void)y.step(1);
    for (std::uint64_t t = 2; t < 10; ++t) EXPECT_TRUE(y.step(t, false)[0].placed.empty()) << "the patron is away";
    std::size_t placed = 0;
    std::optional<BlockPos> plaque;
    for (std::uint64_t t = 10; t < 20 && !plaque; ++t) {
        auto o = y.step(t);
        placed += o[0].placed.size();
        plaque = o[0].plaque;
    }
    ASSERT_TRUE(plaque.has_value());
    EXPECT_EQ(y.sim->world.get_block(plaque->x, plaque->y, plaque->z), block::ARCHITECT_PLAQUE);
    EXPECT_EQ(y.sim->world.architect_plaques.at(*plaque).builder->patron, "local-player-0");
    EXPECT_EQ(y.villager().commission->phase, CommissionPhase::Returning);
    bool home = false;
    for (std::uint64_t t = 20; t < 400 && !home; ++t) home = y.step(t)[0].action == builder::TickAction::ReturnedToTable;
    EXPECT_TRUE(home);
    EXPECT_FALSE(y.villager().commission.has_value());
}

TEST(Builder, SomeoneElsesSiteOrLeavingTheWorldGivesEverythingBack) {
    Yard y;
    y.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    y.sim->world.construction_anchors[SITE] = ConstructionAnchorData{};
    y.at() = {SITE.x + 0.5f, 65.0f, SITE.z + 0.5f};
    auto o = y.step(1);
    ASSERT_TRUE(o[0].refund.has_value());
    EXPECT_EQ(o[0].refund->reason, builder::RefundReason::SiteTaken);
    EXPECT_EQ(o[0].refund->sats, 108u);

    Yard left;
    left.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    PlayerRecord* players[] = {&left.patron};
    EXPECT_EQ(builder::refund_walking_commissions(*left.sim, players),
              std::vector<std::string>{"Builder couldn't reach the site — 4 materials and 108 sats refunded."});
    EXPECT_EQ(stone_held(left.patron.inventory), 4u);
    EXPECT_EQ(left.patron.sats_tally, 108u);
    EXPECT_FALSE(left.villager().commission.has_value());
}

TEST(Builder, PatronKeysNameLocalSlots) {
    EXPECT_EQ(builder::patron_slot("local-player-3"), 3u);
    EXPECT_EQ(builder::patron_slot("local-player-+1"), 1u);
    for (const char* bad : {"local-player-", "local-player-x", "npub1abc", "local-player--1", "local-player-1 "})
        EXPECT_FALSE(builder::patron_slot(bad).has_value()) << bad;
}

}  // namespace builder_tests
