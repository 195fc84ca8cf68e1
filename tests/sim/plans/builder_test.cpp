// Builders hired for a plan: the fee, locking and giving back blocks, the
// walk to the site and back, and what a failed job gives back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "items/inventory.hpp"
#include "sim/plans/builder.hpp"
#include "sim/plans/plan_build.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/step/saving.hpp"
#include "sim/villages/deaths.hpp"
#include "save/save.hpp"
#include "save/save_fixture.hpp"
#include "entities/health.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;

namespace builder_tests {

namespace {

// Fills one layer row by row, 32 cells to a row, so cell 33 lies at x 1, z 1. The first `special`
// cells are diamond blocks and the rest stone; more than 1024 cells would leave the declared
// depth.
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
    // The floor is at y 64, so a creature standing on it has its feet at 65. The nine loaded
    // columns span x and z from -16 to 31, which takes in the floor, the table and the site.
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
    // Needs a builder who still exists: where he may have died, entities.contains has to be asked
    // first.
    VillagerComponent& villager() { return *sim->entities.get<VillagerComponent>(builder); }
    Position& at() { return *sim->entities.get<Position>(builder); }
    // Writes the commission straight onto the villager without hire_builder, so no sats or blocks
    // leave the patron, and the fee and locked blocks need not match the plan. Village and
    // treasury credit keep their defaults.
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
    // The commissions, then the creatures' physics, as the world's step runs them.
    std::vector<builder::TickOutcome> step(std::uint64_t tick, bool present = true) {
        // `present` answers for whichever patron key is asked about. The outcomes describe the
        // commissions before this tick's movement, which runs after them.
        auto out = builder::process_builder_commissions(sim->entities, sim->world, sim->registry, tick,
                                                        [&](std::string_view) { return present; });
        tick_entities(sim->entities, sim->world, sim->registry);
        return out;
    }
    // Whether any solid block shares a cell with his body.
    bool in_a_block() {
        const Position& p = at();
        const Hitbox& box = *sim->entities.get<Hitbox>(builder);
        // The body is shrunk by a thousandth on each side so that touching a block does not count
        // as being in it. With feet at 65.0 the lowest cell tested is 65, not the floor at 64, and
        // an east side at exactly x 5 tests cell 4.
        const float w = box.width / 2 - 0.001f;
        for (std::int32_t x = floor_to_i32(p.x - w); x <= floor_to_i32(p.x + w); ++x)
            for (std::int32_t y = floor_to_i32(p.y + 0.001f); y <= floor_to_i32(p.y + box.height - 0.001f); ++y)
                for (std::int32_t z = floor_to_i32(p.z - w); z <= floor_to_i32(p.z + w); ++z)
                    if (sim->registry.is_solid(sim->world.get_block(x, y, z))) return true;
        return false;
    }
};

}  // namespace

using BuilderSave = WorldsDirTest;

TEST(Builder, FeeByCellsSpecialBlocksAndStanding) {
    struct Case {
        std::size_t cells, special;
        std::uint8_t tier;
        std::uint32_t fee;
    };
    // The numbers fit 100 sats plus 2 for each cell and 20 more for each special block: 40 cells
    // with 2 special give 100 + 80 + 40 = 220. Tier 3 takes off a tenth and tier 4 a quarter,
    // while 0 and 2 pay in full. 130 less a quarter is 97.5 and comes out as 98, so the result is
    // not cut down to whole sats.
    const Case cases[] = {{40, 2, 2, 220}, {40, 2, 0, 220}, {40, 2, 3, 198}, {40, 2, 4, 165}, {5, 1, 2, 130},
                          {5, 1, 3, 117},  {5, 1, 4, 98},   {0, 0, 2, 100},  {0, 0, 4, 75}};
    for (const Case& c : cases)
        EXPECT_EQ(builder::fee_for_commission(plan_of(c.cells, c.special), c.tier), c.fee)
            << c.cells << " cells, tier " << int(c.tier);
    // Id 19 sits between special ids and is not one itself, so the set cannot be written as a
    // single range.
    for (std::uint16_t id : {18, 20, 21, 22, 28, 29}) EXPECT_TRUE(builder::is_special_block(id)) << id;
    for (std::uint16_t id : {19, 23, 27}) EXPECT_FALSE(builder::is_special_block(id)) << id;
}

TEST(Builder, LockingTakesFromSlotsInOrderOrNothingAtAll) {
    Inventory inv;
    inv.set_slot(2, ItemStack{Item::block(block::STONE), 64});
    inv.set_slot(5, ItemStack{Item::block(block::STONE), 20});
    inv.set_slot(9, ItemStack{Item::block(block::STONE), 30});
    // The three stacks hold 64 + 20 + 30 = 114, six short of 120. The total has to be known before
    // the first slot is touched, or a refusal could leave the bag partly emptied.
    auto short_by = builder::lock_materials_for_commission(plan_of(120, 0), inv);
    EXPECT_EQ(std::get<builder::Shortage>(short_by), (builder::Shortage{block::STONE, 120, 114}));
    EXPECT_EQ(stone_held(inv), 114u) << "nothing taken";

    // Takes 64 from slot 2, 20 from slot 5 and the last 16 from slot 9, which keeps 30 - 16 = 14.
    auto locked = builder::lock_materials_for_commission(plan_of(100, 0), inv);
    EXPECT_EQ(std::get<builder::BlockCounts>(locked), (builder::BlockCounts{{block::STONE, 100}}));
    EXPECT_FALSE(inv.slots[2].has_value());
    EXPECT_FALSE(inv.slots[5].has_value());
    EXPECT_EQ(inv.slots[9]->count, 14);
}

// Loose items are not saved, so what a refund's bag has no room for lies in a
// grave at the patron's feet, which a save keeps.
TEST_F(BuilderSave, RefundFillsTheInventoryAndLaysTheRestInAGrave) {
    Yard y;
    y.patron.position = {6.5f, 65.0f, 6.5f};
    for (std::size_t i = 0; i < y.patron.inventory.slots.size(); ++i)
        y.patron.inventory.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
    // Room for the refund: 64 in this empty slot and 36 on top of the 28 in slot 1. Of the 300
    // stones 200 find no room, which makes three stacks of 64 and one of 8 in the grave.
    y.patron.inventory.set_slot(0, std::nullopt);
    y.patron.inventory.set_slot(1, ItemStack{Item::block(block::STONE), 28});  // room for 100 stone in all
    const builder::RefundIntent r{builder::patron_key(0), {{block::STONE, 300}}, 50,
                                  builder::RefundReason::CouldNotReachSite};
    const auto given = builder::give_refund(*y.sim, y.patron, r);
    EXPECT_EQ(given.text, "Builder couldn't reach the site — 300 materials and 50 sats refunded. What your bag had "
                          "no room for lies in a grave at 6, 65, 6.");
    ASSERT_EQ(given.changes.size(), 1u);
    EXPECT_EQ(given.changes[0].new_block, block::GRAVE);
    EXPECT_EQ(stone_held(y.patron.inventory), 128u);
    EXPECT_EQ(y.patron.sats_tally, 50u);
    EXPECT_EQ(y.sim->entities.count<ItemEntity>(), 0u) << "nothing loose";

    ASSERT_TRUE(sim::save_world(*y.sim, {&y.patron}, "refund", std::nullopt));
    auto back = std::make_unique<SimState>();
    ASSERT_TRUE(sim::load_world(*back, "refund", false));
    const GraveData* grave = back->world.grave_at({6, 65, 6});
    ASSERT_TRUE(grave);
    std::vector<int> stacks;
    for (const Slot& slot : grave->slots)
        if (slot && slot->item == Item::block(block::STONE)) stacks.push_back(slot->count);
    EXPECT_EQ(stacks, (std::vector<int>{64, 64, 64, 8})) << "200 blocks as stacks";

    // The earlier refund left 50 in the tally and this one adds 50 more, with the patron's switch
    // off.
    y.patron.bitcoin_enabled = false;
    EXPECT_EQ(builder::give_refund(*y.sim, y.patron, {builder::patron_key(0), {}, 50, builder::RefundReason::SiteTaken}).text,
              "Build site was taken — 0 materials and 50 sats refunded.");
    EXPECT_EQ(y.patron.sats_tally, 100u) << "sats the fee took come back whatever the switch says";
    PlayerRecord room;
    EXPECT_EQ(builder::give_refund(*y.sim, room, {builder::patron_key(0), {{block::STONE, 1}}, 0,
                                                  builder::RefundReason::SiteTaken})
                  .text,
              "Build site was taken — 1 material and 0 sats refunded.");
}

// The fee leaves the patron's tally once and a failed job gives back exactly
// that, never having passed the payout's skim; one that is built pays the
// treasury what the skim leaves.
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
    // Each refused case lacks a single unit of one thing while the other is sufficient, so a hire
    // that takes sats before it has checked the blocks, or the reverse, would show in the amounts
    // compared below.
    const Case cases[] = {
        {"one sat short", 107, 4, false},
        {"one block short", 108, 3, false},
        {"exactly enough", 108, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Yard y;
        // 1000 basis points are a tenth. A tenth of 108 is 10.8, of which 10 are skimmed, leaving
        // the 98 expected in the treasury at the end.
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
        EXPECT_EQ(done.text, "Commission confirmed — the Builder carries 108 sats to the site for the village treasury.");
        EXPECT_EQ(y.patron.sats_tally, 0u);
        EXPECT_EQ(stone_held(y.patron.inventory), 0u);
        EXPECT_FALSE(y.sim->world.village_treasuries.contains(VILLAGE)) << "the builder holds the fee as he walks";
        EXPECT_FALSE(builder::hire_builder(*y.sim, y.patron, 0, y.builder, order).hired) << "one job at a time";

        // Jumping straight to the deadline makes him give up in one step, without running the
        // ticks of the walk in between.
        const auto gave_up = y.step(builder::GIVE_UP_TICKS);
        ASSERT_EQ(gave_up.size(), 1u);
        ASSERT_TRUE(gave_up[0].refund);
        EXPECT_EQ(builder::give_refund(*y.sim, y.patron, *gave_up[0].refund).text,
                  "Builder couldn't reach the site — 4 materials and 108 sats refunded.");
        EXPECT_EQ(y.patron.sats_tally, 108u);
        EXPECT_EQ(stone_held(y.patron.inventory), 4u);
        EXPECT_FALSE(y.sim->world.village_treasuries.contains(VILLAGE)) << "nothing of it went to the treasury";
        EXPECT_TRUE(y.step(builder::GIVE_UP_TICKS + 1).empty()) << "given back once";
    }

    Yard built;
    built.sim->economy_rates.skim_bps = 1000;
    built.patron.sats_tally = 108;
    built.patron.inventory.set_slot(3, ItemStack{Item::block(block::STONE), 4});
    ASSERT_TRUE(builder::hire_builder(*built.sim, built.patron, 0, built.builder, order).hired);
    // Setting the position by hand skips the walk: the middle of the site's column, feet on the
    // floor, is enough for the next step to report the arrival.
    built.at() = Position{SITE.x + 0.5f, 65.0f, SITE.z + 0.5f};
    ASSERT_EQ(built.step(1).at(0).action, builder::TickAction::ArrivedAtSite);
    EXPECT_EQ(built.sim->world.village_treasuries.at(VILLAGE), 98u) << "the fee less the skim, once he builds";
    EXPECT_EQ(built.patron.sats_tally, 0u);
}

// He walks as the creatures do: up a single step, around a wall, and shut in
// he waits until he gives up; never through a block nor lifted out of one.
TEST(Builder, WalksToTheSiteAsCreaturesWalkNeverThroughBlocks) {
    struct Case {
        const char* name;
        std::vector<std::array<std::int32_t, 5>> walls;  // x0, x1, z0, z1, height, on the floor
        bool arrives;
    };
    // The step runs the full width of the floor, z -4 to 20, so he cannot go round it and must
    // climb. The wall spans z -1 to 6 and cuts the diagonal from the table to the site near z 5,
    // but leaves gaps at both ends. The last case closes a ring round x and z from -1 to 2, where
    // he starts.
    const Case cases[] = {
        {"open floor", {}, true},
        {"a step across the way", {{5, 5, -4, 20, 1}}, true},
        {"a wall across the straight line", {{5, 5, -1, 6, 3}}, true},
        {"shut in", {{-2, 3, -2, -2, 3}, {-2, 3, 3, 3, 3}, {-2, -2, -2, 3, 3}, {3, 3, -2, 3, 3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Yard y;
        for (auto [x0, x1, z0, z1, h] : c.walls)
            for (std::int32_t x = x0; x <= x1; ++x)
                for (std::int32_t z = z0; z <= z1; ++z)
                    for (std::int32_t dy = 1; dy <= h; ++dy) y.sim->world.set_block(x, 64 + dy, z, block::STONE);
        y.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
        std::optional<builder::TickAction> ended;
        std::uint64_t t = 1;
        // Ends at the first outcome other than None, or at the deadline, so a builder who neither
        // arrives nor gives up fails the assertion on `ended`.
        for (; t <= builder::GIVE_UP_TICKS && !ended; ++t) {
            for (const auto& o : y.step(t))
                if (o.action != builder::TickAction::None) ended = o.action;
            // Checked after every tick, since a look at the end alone would miss a wall he passed
            // through on the way.
            ASSERT_FALSE(y.in_a_block()) << "tick " << t << " at " << y.at().x << ", " << y.at().y << ", " << y.at().z;
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(*ended, c.arrives ? builder::TickAction::ArrivedAtSite : builder::TickAction::Refund);
        if (!c.arrives) {
            // The ring's east wall starts at x 3. Its top is at y 68, so a feet height of about 65
            // shows he did not end up on it.
            EXPECT_LT(y.at().x, 3.0f) << "still inside the walls";
            EXPECT_LE(y.at().y, 65.01f) << "never lifted onto them";
        }
    }
}

// With sats off for the patron or the server the fee reaches nobody: it is
// neither charged nor asked of the tally, and the job is still taken.
TEST(Builder, AFeeThePayoutRefusesIsNeitherChargedNorAskedFor) {
    const builder::CommissionOrder order{.plan = plan_of(4, 0), .site = SITE, .table = TABLE, .fee = 108};
    // Each round turns off one switch and leaves the other on, so either one alone must be enough
    // to waive the fee.
    for (const bool server_off : {true, false}) {
        SCOPED_TRACE(server_off ? "server sats off" : "patron sats off");
        Yard y;
        y.sim->economy_rates.server_bitcoin = !server_off;
        y.patron.bitcoin_enabled = server_off;
        // Far less than the fee of 108, so the hire would fail if the tally were still asked for
        // it. The blocks are supplied as usual.
        y.patron.sats_tally = 5;
        y.patron.inventory.set_slot(0, ItemStack{Item::block(block::STONE), 4});
        const auto done = builder::hire_builder(*y.sim, y.patron, 0, y.builder, order);
        EXPECT_TRUE(done.hired) << done.text;
        EXPECT_EQ(done.text, "Commission confirmed — 0 sats paid.") << "no village, so no treasury";
        EXPECT_EQ(y.patron.sats_tally, 5u);
        EXPECT_EQ(y.villager().commission->fee, 0u) << "a failed job gives back what was paid: nothing";
    }
}

// A build under way finishes and frees its builder whatever becomes of the
// patron: one who left split screen leaves an empty key that is never present.
TEST(Builder, ABuildOutlivesItsPatronAndTheBuilderComesBack) {
    Yard y;
    y.hire(plan_of(6, 0), {{block::STONE, 6}}, 108);
    y.at() = Position{SITE.x + 0.5f, 65.0f, SITE.z + 0.5f};
    // Arrival has to come first: patron_left on a walking builder ends the job, as the later tests
    // show, while here it clears the patron's key and keeps the commission.
    ASSERT_EQ(y.step(1)[0].action, builder::TickAction::ArrivedAtSite);
    (void)builder::patron_left(*y.sim, 0);
    ASSERT_TRUE(y.villager().commission.has_value());
    EXPECT_TRUE(y.villager().commission->patron.empty());
    std::vector<builder::TickAction> seen;
    // Tick 1 was spent on the arrival. The loop ends when the commission is cleared, and the bound
    // of 3000 keeps a job that gets stuck from running for ever.
    for (std::uint64_t t = 2; t < 3000 && y.villager().commission; ++t) {
        std::vector<BlockChange> placed;
        (void)plan::run_building_phase(y.sim->world, placed);  // the site's own step, as the world runs it
        for (const auto& o : y.step(t, false))
            if (o.action != builder::TickAction::None) seen.push_back(o.action);
    }
    EXPECT_EQ(seen, (std::vector<builder::TickAction>{builder::TickAction::BuildFinished,
                                                      builder::TickAction::ReturnedToTable}));
    EXPECT_FALSE(y.villager().commission.has_value()) << "free to be hired again";
    EXPECT_TRUE(y.sim->world.construction_anchors.empty());
    // Cell 5 of the plan has x 5 and height 0. Height 0 is laid one above the site's own block, so
    // it ends up at y 65.
    EXPECT_EQ(y.sim->world.get_block(SITE.x + 5, SITE.y + 1, SITE.z), block::STONE);
}

// What a save writes for a patron: a walking builder's fee and blocks, never
// those of a build under way (its site holds them) or of another patron.
TEST(Builder, ASaveHoldsWhatAWalkingBuilderCarriesForItsPatron) {
    Yard y;
    y.hire(plan_of(4, 0), {{block::STONE, 100}}, 108);
    // The credit of 98 differs from the fee of 108, so the check on held.fee shows that the patron
    // is owed the whole fee and not the treasury's share.
    y.villager().commission->village = std::pair{0, 0};
    y.villager().commission->treasury_credit = 98;
    // Both further villagers start as copies of the first commission and differ in one respect
    // each, the patron or the phase. Counting either of them would give a fee of 216 and 200
    // stones instead of 108 and 100.
    const Entity second = spawn_mob(y.sim->entities, MobType::Villager, {2.5f, 65.0f, 0.5f});
    BuilderCommission other = *y.villager().commission;
    other.patron = builder::patron_key(1);
    y.sim->entities.get<VillagerComponent>(second)->commission = other;
    const Entity third = spawn_mob(y.sim->entities, MobType::Villager, {4.5f, 65.0f, 0.5f});
    BuilderCommission building = *y.villager().commission;
    building.phase = CommissionPhase::Constructing;
    y.sim->entities.get<VillagerComponent>(third)->commission = building;

    const auto held = builder::held_by_walking_commissions(y.sim->entities, 0);
    EXPECT_EQ(held.fee, 108u);
    EXPECT_EQ(held.blocks, (builder::BlockCounts{{block::STONE, 100}}));
    EXPECT_EQ(builder::held_by_walking_commissions(y.sim->entities, 2).fee, 0u);

    struct Case {
        const char* what;
        // Slots below this index are left empty. The stone stack, if there is one, goes in the
        // slot at this index, which is slot 0 when no slot is free.
        std::size_t free_slots;
        std::uint8_t stone_in_slot0;
        builder::BlockCounts left;
        std::uint32_t stone_after;
    };
    // With 2 free slots and a stack of 10 there is room for 54 + 128 stones, so the 100 fit and
    // make 110. With the stack alone 54 fit and 46 stay over. With neither, the whole 100 are
    // returned.
    const Case cases[] = {
        {"room for all", 2, 10, {}, 110},
        {"a full inventory fills its stone to a stack, no further", 0, 10, {{block::STONE, 46}}, 64},
        {"no slot of stone and none free", 0, 0, {{block::STONE, 100}}, 0},
    };
    for (const Case& c : cases) {
        Inventory inv;
        for (std::size_t i = c.free_slots; i < inv.slots.size(); ++i)
            inv.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
        if (c.stone_in_slot0) inv.set_slot(c.free_slots, ItemStack{Item::block(block::STONE), c.stone_in_slot0});
        EXPECT_EQ(builder::stow_for_save(held.blocks, inv), c.left) << c.what;
        EXPECT_EQ(stone_held(inv), c.stone_after) << c.what;
        for (const Slot& s : inv.slots) {
            if (s) {
                EXPECT_LE(s->count, s->item.stack_limit()) << c.what;
            }
        }
    }
    EXPECT_TRUE(y.villager().commission.has_value()) << "the running game keeps the job";
}

// The fee stays the patron's while the builder walks: however his job ends
// before he builds, the patron gets all of it and the blocks back, in play
// and in a save, whatever a raid's stake or a hideout's restock took from the
// treasury meanwhile; a save changes nothing in play, so saving and quitting
// without saving again and again gains nobody anything. Only a build that
// starts puts the fee in the treasury.
TEST(Builder, EveryRefundGivesTheWholeFeeBack) {
    constexpr GridCell VILLAGE{0, 0};
    enum class End { Saved, SiteTaken, Killed, PatronLeft, Arrived };
    struct Case {
        const char* what;
        End end;
        std::uint64_t drained;  // taken from the treasury between Confirm and the end
        std::uint64_t treasury_after;
        std::uint64_t patron_after;
    };
    // Hiring takes the patron from 1000 to 892, and a refund of 108 restores the 1000. The
    // treasury starts at 500 and shows what was drained and nothing else, except on arrival, where
    // 500 - 500 + 108 gives 108. A refund paid out of the treasury would fail in the rows that
    // drain it to 0.
    const Case cases[] = {
        {"saved while he walks", End::Saved, 0, 500, 1000},
        {"the site was taken", End::SiteTaken, 0, 500, 1000},
        {"killed on his way", End::Killed, 0, 500, 1000},
        {"the patron left", End::PatronLeft, 0, 500, 1000},
        {"killed after a raid drained it", End::Killed, 500, 0, 1000},
        {"saved after a raid drained it", End::Saved, 500, 0, 1000},
        {"the site taken after a hideout bled it", End::SiteTaken, 50, 450, 1000},
        {"the patron left after a raid drained it", End::PatronLeft, 500, 0, 1000},
        {"he reached the site after a raid drained it", End::Arrived, 500, 108, 892},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Yard y;
        // A reference into the world's own map, so the drain below changes the balance the
        // simulation works with and the later checks read the live value.
        auto& treasury = y.sim->world.village_treasuries[VILLAGE];
        treasury = 500;
        y.patron.sats_tally = 1000;
        y.patron.inventory.set_slot(3, ItemStack{Item::block(block::STONE), 4});
        ASSERT_TRUE(builder::hire_builder(*y.sim, y.patron, 0, y.builder,
                                          {.plan = plan_of(4, 0), .site = SITE, .table = TABLE, .fee = 108,
                                           .village = VILLAGE})
                        .hired);
        ASSERT_EQ(y.patron.sats_tally, 892u);
        ASSERT_EQ(treasury, 500u) << "the builder holds the fee";
        treasury -= c.drained;
        switch (c.end) {
            case End::Saved: {
                // Gathering twice shows that the first save left the job and the tally alone: a
                // save that credited the fee in play would write 1108 the second time.
                for (int save = 0; save < 2; ++save) {
                    const WorldSave s = save::gather_world_save(
                        y.sim->world, sim::build_save_inputs(*y.sim, {&y.patron}, std::nullopt));
                    ASSERT_EQ(s.treasuries.size(), 1u);
                    EXPECT_EQ(s.treasuries[0].second, c.treasury_after);
                    EXPECT_EQ(s.sats_tallies, std::vector<std::uint64_t>{c.patron_after});
                    // The saved patron holds the 4 stones the builder carries, while the live bag
                    // is still without them.
                    PlayerRecord reloaded;
                    EXPECT_EQ(player_record::restore(reloaded, s.players.at(0), {0.5f, 80.0f, 0.5f}), "");
                    EXPECT_EQ(stone_held(reloaded.inventory), 4u);
                }
                EXPECT_EQ(treasury, 500u - c.drained) << "play carries on with the job";
                EXPECT_EQ(y.patron.sats_tally, 892u);
                // Leaves out the checks after the switch, which expect a finished job: here the
                // builder still walks and the patron has 892.
                continue;
            }
            case End::SiteTaken: {
                // An anchor already at the site stands for another build, so arriving there ends
                // in a refund.
                y.sim->world.construction_anchors.insert_or_assign(SITE, ConstructionAnchorData{});
                y.at() = Position{SITE.x + 0.5f, 65.0f, SITE.z + 0.5f};
                const auto out = y.step(1);
                ASSERT_TRUE(out.at(0).refund);
                (void)builder::give_refund(*y.sim, y.patron, *out[0].refund);
                break;
            }
            case End::Killed: {
                // With health at 0 the death pass removes him and pays the refund itself, so this
                // branch makes no call to give_refund.
                y.sim->entities.get<Health>(y.builder)->current = 0;
                deaths::run_mob_deaths(*y.sim, {&y.patron}, true);
                EXPECT_FALSE(y.sim->entities.contains(y.builder));
                ASSERT_FALSE(y.sim->notices.empty());
                EXPECT_EQ(y.sim->notices.back().text,
                          "Builder died on the way to the site — 4 materials and 108 sats refunded.");
                break;
            }
            case End::PatronLeft: {
                // patron_left ends the walking job and returns what it held but credits nobody;
                // the caller has to add the fee and the blocks, or they are gone.
                const auto held = builder::patron_left(*y.sim, 0);
                EXPECT_EQ(held.fee, 108u);
                EXPECT_EQ(held.blocks, (builder::BlockCounts{{block::STONE, 4}}));
                y.patron.sats_tally += held.fee;
                EXPECT_TRUE(builder::refund_locked_materials(held.blocks, y.patron.inventory).empty());
                break;
            }
            case End::Arrived: {
                y.at() = Position{SITE.x + 0.5f, 65.0f, SITE.z + 0.5f};
                ASSERT_EQ(y.step(1).at(0).action, builder::TickAction::ArrivedAtSite);
                EXPECT_TRUE(builder::held_by_walking_commissions(y.sim->entities, 0).blocks.empty());
                EXPECT_EQ(builder::held_by_walking_commissions(y.sim->entities, 0).fee, 0u)
                    << "a save writes the fee in the treasury alone";
                EXPECT_EQ(treasury, c.treasury_after);
                EXPECT_EQ(y.patron.sats_tally, c.patron_after);
                continue;
            }
        }
        EXPECT_EQ(treasury, c.treasury_after);
        EXPECT_EQ(y.patron.sats_tally, c.patron_after);
        EXPECT_EQ(stone_held(y.patron.inventory), 4u);
        if (y.sim->entities.contains(y.builder)) {
            EXPECT_FALSE(y.villager().commission.has_value());
        }
    }
}

// A split-screen patron who leaves while the builder walks takes his fee and
// blocks back; the player who moves into their slot gets neither but keeps a
// commission of their own, and a build under way goes on without a patron.
TEST(Builder, APatronWhoLeavesTakesBackOnlyTheirOwn) {
    Yard y;
    y.hire(plan_of(4, 0), {{block::STONE, 4}}, 108);
    const Entity second = spawn_mob(y.sim->entities, MobType::Villager, {2.5f, 65.0f, 0.5f});
    BuilderCommission theirs = *y.villager().commission;
    theirs.patron = builder::patron_key(1);
    y.sim->entities.get<VillagerComponent>(second)->commission = theirs;

    const auto held = builder::patron_left(*y.sim, 0);
    EXPECT_EQ(held.fee, 108u);
    EXPECT_EQ(held.blocks, (builder::BlockCounts{{block::STONE, 4}}));
    EXPECT_FALSE(y.villager().commission.has_value());
    EXPECT_TRUE(y.sim->world.kept_sats.empty()) << "nothing waits for an owner who never comes back";
    // The keys follow slot positions, so when slot 0 empties the player of slot 1 moves down and
    // their commission's key has to follow. Renaming before the leaver's jobs are collected would
    // mix up the two.
    EXPECT_EQ(y.sim->entities.get<VillagerComponent>(second)->commission->patron, builder::patron_key(0))
        << "the next player moved into slot 0";
    EXPECT_EQ(builder::held_by_walking_commissions(y.sim->entities, 0).fee, 108u) << "only their own fee";
}

// Blocks a walking builder holds that no slot of the patron's full bag takes
// lie in the save in a grave at the patron's feet, in stacks; play goes on
// with the builder still carrying them. A patron with no open cell beside
// them, deep under water, has the grave at the first open cell above.
TEST_F(BuilderSave, BlocksNoSlotTakesLieInAGraveAtThePatronsFeet) {
    struct Case {
        const char* what;
        std::int32_t water_top;  // water fills the yard up to here, if above the floor
        BlockPos grave;
    };
    // A water_top of 64 makes the fill loop below run zero times, as it starts at 65. At 76 it
    // fills twelve cells, 65 to 76, so 77 is the first open one above the patron.
    const Case cases[] = {
        {"on dry ground", 64, {6, 65, 6}},
        {"twelve blocks under water", 76, {6, 77, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Yard y;
        for (std::int32_t x = -4; x <= 20; ++x)
            for (std::int32_t z = -4; z <= 20; ++z)
                for (std::int32_t h = 65; h <= c.water_top; ++h) y.sim->world.set_block(x, h, z, block::WATER);
        y.patron.position = {6.5f, 65.0f, 6.5f};
        for (std::size_t i = 0; i < y.patron.inventory.slots.size(); ++i)
            y.patron.inventory.set_slot(i, ItemStack{Item::block(block::DIRT), 64});
        y.hire(plan_of(4, 0), {{block::STONE, 100}}, 108);
        const std::uint16_t before = y.sim->world.get_block(c.grave.x, c.grave.y, c.grave.z);
        ASSERT_TRUE(sim::save_world(*y.sim, {&y.patron}, "full_bag", std::nullopt));
        EXPECT_EQ(y.sim->world.get_block(c.grave.x, c.grave.y, c.grave.z), before) << "play goes on without it";
        EXPECT_EQ(y.sim->world.grave_at(c.grave), nullptr);
        EXPECT_TRUE(y.villager().commission.has_value());

        auto back = std::make_unique<SimState>();
        const auto loaded = sim::load_world(*back, "full_bag", false);
        ASSERT_TRUE(loaded) << loaded.error();
        PlayerRecord patron;
        sim::restore_players({&patron}, *loaded, {0.5f, 80.0f, 0.5f});
        // The patron's tally was not set in play, so the 108 read back are the fee the walking
        // builder held.
        EXPECT_EQ(patron.sats_tally, 108u);
        EXPECT_EQ(back->world.get_block(c.grave.x, c.grave.y, c.grave.z), block::GRAVE);
        const GraveData* grave = back->world.grave_at(c.grave);
        ASSERT_TRUE(grave);
        std::vector<int> stacks;
        for (const Slot& slot : grave->slots)
            if (slot && slot->item == Item::block(block::STONE)) stacks.push_back(slot->count);
        EXPECT_EQ(stacks, (std::vector<int>{64, 36}));
    }
}

TEST(Builder, PatronKeysNameLocalSlots) {
    // What follows the prefix is read as a number with an optional plus sign. A minus sign,
    // letters, an empty rest or a trailing space give no slot, and neither does a key without the
    // prefix, so the whole rest has to be part of the number.
    EXPECT_EQ(builder::patron_slot("local-player-3"), 3u);
    EXPECT_EQ(builder::patron_slot("local-player-+1"), 1u);
    for (const char* bad : {"local-player-", "local-player-x", "npub1abc", "local-player--1", "local-player-1 "})
        EXPECT_FALSE(builder::patron_slot(bad).has_value()) << bad;
}

}  // namespace builder_tests
