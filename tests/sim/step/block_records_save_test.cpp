/*
 * Fills one world with a record of several kinds, saves it, loads it into a second SimState and
 * checks that the two match. It then runs campfires, furnaces and drying racks for 100 steps in
 * both worlds and compares them again. The second comparison catches state that looks equal after
 * loading but carries on differently.
 */
#include <gtest/gtest.h>

#include "save/save_fixture.hpp"
#include "items/chest.hpp"
#include "save/save.hpp"
#include "sim/blocks/block_steps.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace block_save_cases {

// Every record this world keeps beside its blocks.
void furnish(SimState& sim) {
    sim.world.mark_column_loaded(0, 0);
    ChestData chest = ChestData::for_tier(ChestTier::Diamond);
    chest.slots[7] = ItemStack{Item::material(MaterialId::Coal), 40};
    sim.world.set_block(1, 64, 1, block::DIAMOND_CHEST);
    sim.world.insert_chest({1, 64, 1}, chest);
    FurnaceData f;
    f.input = ItemStack{Item::material(MaterialId::RawIron), 3};
    f.output = ItemStack{Item::material(MaterialId::IronIngot), 1};
    // With 80 of 200 left to cook, the 100 steps below finish exactly one ingot, so the output
    // grows from 1 to 2.
    f.cook_progress = 120;
    f.cook_time = 200;
    f.burn_ticks = 4000;
    f.lit = true;
    sim.world.set_block(2, 64, 1, block::FURNACE_LIT);
    sim.world.insert_furnace({2, 64, 1}, f);
    CampfireData c;
    c.fuel_ticks = 300;
    c.slots[1] = {MaterialId::RawBeef, 80};
    sim.world.set_block(3, 64, 1, block::CAMPFIRE);
    sim.world.insert_campfire({3, 64, 1}, c);
    DryingRackData rack;
    // Slot 0 is close enough to done to mature within the 100 steps, while slot 4 has barely
    // begun.
    rack.slots[0] = {LogSpecies::Green, 5990};
    rack.slots[4] = {LogSpecies::Green, 12};
    sim.world.set_block(4, 64, 1, block::DRYING_RACK);
    sim.world.drying_racks[{4, 64, 1}] = rack;
    sim.world.insert_item_frame({5, 64, 1}, ItemFrameData{ItemStack{Item::block(block::STONE), 1}, 3});
    SignData sign;
    // The line break and the non-ASCII character must both come back unchanged from the file.
    sign.set_text("Gone fishing\nback soon ☺");
    sim.world.insert_sign({6, 64, 1}, sign);
}

using BlockRecordsSave = WorldsDirTest;

TEST_F(BlockRecordsSave, RecordsSurviveSaveAndLoadAndContinueAlike) {
    SimState before;
    furnish(before);
    save::SaveInputs inputs;
    inputs.players.emplace_back();
    auto saved = save::save_world("records", before.world, inputs);
    ASSERT_TRUE(saved) << saved.error();
    SimState after;
    auto loaded = save::load_world("records", after.world);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(after.world.block_entities, before.world.block_entities);
    // Racks live in a map of their own, so comparing block_entities alone would not cover them.
    EXPECT_EQ(after.world.drying_racks, before.world.drying_racks);
    for (int step = 0; step < 100; ++step)
        for (SimState* s : {&before, &after}) {
            (void)sim::run_campfires(*s);
            (void)sim::run_furnaces(*s);
            (void)sim::run_drying_racks(*s);
        }
    EXPECT_EQ(after.world.block_entities, before.world.block_entities);
    EXPECT_EQ(after.world.drying_racks, before.world.drying_racks);
    EXPECT_EQ(after.world.furnace_at({2, 64, 1})->output->count, 2);
    EXPECT_TRUE(after.world.drying_racks.at({4, 64, 1}).slots[0].mature());
}

}  // namespace block_save_cases
}  // namespace morvatel
