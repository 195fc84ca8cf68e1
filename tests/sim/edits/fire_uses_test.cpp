/*
 * Checks campfires and drying racks through two routes: a player's hand, by way of
 * edits::use_campfire, use_drying_rack and remove_block, and the passing of ticks, by way of
 * sim::run_campfires and run_drying_racks. A fresh Fixture supplies the world, player and clock
 * for a case, and the hand and tick routes meet in the records the world keeps by block position.
 * Tests often write fuel or progress straight into a record just short of a threshold, so that one
 * further step crosses it.
 */
#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "items/campfire.hpp"
#include "sim/blocks/block_steps.hpp"
#include "sim/edits/fire_uses.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace fire_cases {

constexpr BlockPos FIRE{2, 61, 2};
constexpr BlockPos RACK{5, 61, 5};

// A stone floor with an unlit campfire and a drying rack, one player.
struct Fixture {
    SimState sim;
    PlayerRecord player;
    std::vector<BlockChange> changes;
    EditEvents events;
    // Notices pile up in the simulation over a test, so callers read back() for the newest one.
    std::vector<std::string> notices() const {
        std::vector<std::string> said;
        for (const auto& n : sim.notices) said.push_back(n.text);
        return said;
    }

    // Columns are 16 blocks wide, so -1 and 0 span -16 to 15 and hold the whole floor, which runs
    // from -4 to 11, along with both blocks.
    Fixture() {
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) sim.world.mark_column_loaded(cx, cz);
        for (int x = -4; x < 12; ++x)
            for (int z = -4; z < 12; ++z) sim.world.set_block(x, 60, z, block::STONE);
        sim.world.set_block(FIRE.x, FIRE.y, FIRE.z, block::CAMPFIRE_UNLIT);
        sim.world.set_block(RACK.x, RACK.y, RACK.z, block::DRYING_RACK);
    }
    EditContext ctx() {
        return EditContext{sim, {&player}, changes, &events};
    }
    void hold(Slot s) { player.inventory.slots[0] = std::move(s); }
    // Any position other than FIRE goes to the drying rack. The 0 picks the sole player in the
    // context's list.
    edits::UseResult use(BlockPos at) {
        auto c = ctx();
        if (at == FIRE) return edits::use_campfire(c, 0, at);
        return edits::use_drying_rack(c, 0, at);
    }
    std::uint16_t block_at(BlockPos p) { return sim.world.get_block(p.x, p.y, p.z); }
    // Dereferences without a check, so a campfire record must exist before this is called; setting
    // the block alone does not promise one.
    const CampfireData& fire() { return *sim.world.campfire_at(FIRE); }
};

TEST(CampfireByHand, FeedingMakesTheRecordAndGreenWoodSmokes) {
    Fixture f;
    f.hold(ItemStack{Item::material(MaterialId::GreenLog), 2});
    f.use(FIRE);
    ASSERT_NE(f.sim.world.campfire_at(FIRE), nullptr);
    // One green log gives 600 ticks of fuel and 1200 of smoke, and one of the two logs leaves the
    // hand.
    EXPECT_EQ(f.fire().fuel_ticks, 600u);
    EXPECT_EQ(f.fire().smoke_ticks, 1200u);
    EXPECT_EQ(f.player.inventory.slots[0]->count, 1);
    f.hold(ItemStack{Item::material(MaterialId::MagnesiumFirestarter), 1});
    f.use(FIRE);
    EXPECT_EQ(f.block_at(FIRE), block::CAMPFIRE);
    for (int dy = 1; dy <= 6; ++dy) EXPECT_EQ(f.block_at({FIRE.x, FIRE.y + dy, FIRE.z}), block::CAMPFIRE_SMOKE);
    EXPECT_TRUE(f.player.inventory.slots[0]);  // the striker is not used up
}

// The roll depends on position and tick alone, so the test can search for ticks that land on
// either side of the limit: below 70 of 100 lights, 70 does not.
TEST(CampfireByHand, RubbingLightsOnlyAfterFiveSecondsAndByTheRoll) {
    // Ticks whose roll lands on 69 (lights) and 70 (does not).
    std::optional<std::uint64_t> t69, t70;
    for (std::uint64_t t = 1000; t < 5000 && (!t69 || !t70); ++t) {
        const auto r = campfire::strike_roll(FIRE, t) % 100;
        if (r == 69 && !t69) t69 = t;
        if (r == 70 && !t70) t70 = t;
    }
    ASSERT_TRUE(t69 && t70);
    for (auto [tick, lights] : {std::pair{*t69, true}, std::pair{*t70, false}}) {
        Fixture f;
        f.sim.world.campfire_at_mut_or_default(FIRE).fuel_ticks = 100;
        f.hold(ItemStack{Item::material(MaterialId::Stick), 5});
        // The first use starts the rubbing. Setting the clock back by FRICTION_TICKS makes the
        // attempt fall due exactly on the tick whose roll is known.
        f.sim.clock.tick_count = tick - edits::FRICTION_TICKS;
        f.use(FIRE);
        f.sim.clock.tick_count = tick - 2;  // 4.9 s
        f.use(FIRE);
        EXPECT_EQ(f.player.inventory.slots[0]->count, 5);
        EXPECT_EQ(f.block_at(FIRE), block::CAMPFIRE_UNLIT);
        f.sim.clock.tick_count = tick;
        EXPECT_EQ(f.use(FIRE).cooldown, 16u);
        // The stick is spent whether or not the fire catches, while the early use above costs
        // nothing.
        EXPECT_EQ(f.player.inventory.slots[0]->count, 4);
        EXPECT_EQ(f.block_at(FIRE) == block::CAMPFIRE, lights) << tick;
        EXPECT_EQ(f.notices().back(), lights ? "Friction fire started!" : "The stick wasn't dry enough.");
    }
}

TEST(CampfireSteps, LastFuelSetsEmbersThenTheFireGoesOut) {
    Fixture f;
    f.sim.world.set_block(FIRE.x, FIRE.y, FIRE.z, block::CAMPFIRE);
    CampfireData& c = f.sim.world.campfire_at_mut_or_default(FIRE);
    // The first run burns the last fuel tick, sets 600 ember ticks and moves the beef from 199 to
    // 200, with the block still lit. The second run puts it out. Embers stand at 599 after the
    // third, so just one of the two later runs takes an ember tick.
    c.fuel_ticks = 1;
    c.slots[0] = {MaterialId::RawBeef, 199};
    sim::run_campfires(f.sim);
    EXPECT_EQ(f.fire().ember_ticks, 600u);
    EXPECT_EQ(f.fire().slots[0].progress, 200u);
    EXPECT_EQ(f.block_at(FIRE), block::CAMPFIRE);
    auto done = sim::run_campfires(f.sim);
    EXPECT_EQ(f.block_at(FIRE), block::CAMPFIRE_UNLIT);
    ASSERT_EQ(done.changes.size(), 1u);
    sim::run_campfires(f.sim);
    EXPECT_EQ(f.fire().ember_ticks, 599u);
    // an empty hand takes the cooked beef
    f.use(FIRE);
    EXPECT_EQ(f.player.inventory.slots[0], (ItemStack{Item::material(MaterialId::CookedBeef), 1}));
    EXPECT_FALSE(f.fire().slots[0].material);
}

TEST(DryingRackByHand, PlacingTakingAndProgress) {
    Fixture f;
    f.hold(ItemStack{Item::material(MaterialId::GreenLog), 9});
    // Eight logs fit; the ninth use is refused and leaves that log in the hand.
    for (int i = 0; i < 9; ++i) f.use(RACK);
    EXPECT_EQ(f.notices().back(), "Rack full");
    EXPECT_EQ(f.player.inventory.slots[0]->count, 1);
    DryingRackData& rack = f.sim.world.drying_racks[RACK];
    for (RackSlot& s : rack.slots) s = {};
    // Drying takes 6000 ticks, so 3000 is the 50% in the notice and 1500 would be 25%. Slot 0 is
    // both the first and the furthest along.
    rack.slots[0] = {LogSpecies::Green, 3000};
    rack.slots[1] = {LogSpecies::Green, 1500};
    f.hold(std::nullopt);
    f.use(RACK);
    EXPECT_EQ(f.notices().back(), "Not ready yet — 50%");
}

TEST(DryingRackSteps, MaturesUnderOpenSkyOnly) {
    Fixture f;
    // One tick short of done: a stone right above holds it at 5999, and the first run under open
    // sky finishes it. The run after that returns false, as nothing is left to advance.
    f.sim.world.drying_racks[RACK].slots[0] = {LogSpecies::Green, 5999};
    f.sim.world.set_block(RACK.x, RACK.y + 1, RACK.z, block::STONE);
    EXPECT_FALSE(sim::run_drying_racks(f.sim));
    EXPECT_EQ(f.sim.world.drying_racks[RACK].slots[0].progress, 5999u);
    f.sim.world.set_block(RACK.x, RACK.y + 1, RACK.z, block::AIR);
    EXPECT_TRUE(sim::run_drying_racks(f.sim));
    EXPECT_FALSE(sim::run_drying_racks(f.sim));
    f.use(RACK);
    EXPECT_EQ(f.player.inventory.slots[0], (ItemStack{Item::material(MaterialId::SeasonedLog), 1}));
}

TEST(BlockBreaks, RackAndCampfireLeaveTheirItems) {
    Fixture f;
    // a full inventory: the rack's logs lie on the ground instead
    for (auto& s : f.player.inventory.slots) s = ItemStack{Item::block(block::STONE), 64};
    f.sim.world.drying_racks[RACK].slots[3] = {LogSpecies::Green, 10};
    // Species stays Green in the record even when dry; progress of 6000 is what makes this drop a
    // seasoned log, while the one at 10 drops green.
    f.sim.world.drying_racks[RACK].slots[5] = {LogSpecies::Green, 6000};
    f.sim.world.set_block(FIRE.x, FIRE.y, FIRE.z, block::CAMPFIRE);
    CampfireData& c = f.sim.world.campfire_at_mut_or_default(FIRE);
    // At 200 the chicken drops cooked though the slot still names the raw meat. The potato at 50
    // comes back unchanged.
    c.slots[0] = {MaterialId::RawChicken, 200};
    c.slots[1] = {MaterialId::Potato, 50};
    c.smoke_ticks = 10;
    // The lit block was set directly, so the smoke is placed by hand here to give the removal
    // something to clear.
    campfire::place_smoke_pillar(f.sim.world, FIRE.x, FIRE.y, FIRE.z);
    auto ctx = f.ctx();
    edits::remove_block(ctx, 0, RACK, block::DRYING_RACK, block::AIR);
    edits::remove_block(ctx, 0, FIRE, block::CAMPFIRE, block::AIR);
    std::vector<ItemStack> lying;
    f.sim.entities.each<ItemEntity>([&](Entity, ItemEntity& i) { lying.push_back(i.stack); });
    // a seasoned log stays seasoned
    const ItemStack want[] = {{Item::material(MaterialId::GreenLog), 1},
                              {Item::material(MaterialId::SeasonedLog), 1},
                              {Item::material(MaterialId::CookedChicken), 1},
                              {Item::material(MaterialId::Potato), 1}};
    for (const ItemStack& w : want) EXPECT_NE(std::ranges::find(lying, w), lying.end());
    // Two logs and two foods make four, so neither the rack nor the campfire adds an item of its
    // own. The search above accepts the stacks in any order.
    EXPECT_EQ(lying.size(), 4u);
    EXPECT_EQ(f.block_at({FIRE.x, FIRE.y + 1, FIRE.z}), block::AIR);
    EXPECT_TRUE(f.sim.world.drying_racks.empty());
}

}  // namespace fire_cases
}  // namespace morvatel
