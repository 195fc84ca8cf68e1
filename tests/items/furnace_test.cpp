/*
 * Drives a furnace through its step, burner and click functions and checks the state they leave in
 * FurnaceData. A smelting step lights fuel, advances cooking and reports changes of the lit state.
 * Clicks move items between an inventory and the furnace slots.
 */
#include <gtest/gtest.h>

#include "items/furnace.hpp"

namespace morvatel {
namespace furnace_cases {

ItemStack mats(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }

TEST(FurnaceSmelt, CoalLightsThenIngotsEvery200Steps) {
    FurnaceData f;
    f.input = mats(MaterialId::RawIron, 64);
    f.fuel = mats(MaterialId::Coal, 1);
    // The lighting step uses up the coal but cooks nothing, so the 200 steps are counted from the
    // next call.
    auto first = furnace::smelt_step(f);
    EXPECT_EQ(first.lit_now, true);
    EXPECT_FALSE(first.smelted);
    EXPECT_EQ(f.cook_progress, 0u);
    EXPECT_FALSE(f.fuel);
    int steps = 0;
    while (!f.output) {
        furnace::smelt_step(f);
        ++steps;
    }
    EXPECT_EQ(steps, 200);
    // one coal smelts 24 in all
    while (f.burn_ticks > 0) furnace::smelt_step(f);
    EXPECT_EQ(f.output->count, 24);
    EXPECT_EQ(furnace::smelt_step(f).lit_now, false);
}

TEST(FurnaceSmelt, AFullOutputStopsItAndKeepsTheBurn) {
    FurnaceData f;
    f.input = mats(MaterialId::RawIron, 3);
    f.output = mats(MaterialId::IronIngot, 64);
    f.burn_ticks = 1000;
    f.cook_progress = 50;
    f.lit = true;
    auto r = furnace::smelt_step(f);
    // lit was set by hand, so this step reports the change to unlit. Progress drops from 50 to 0
    // while the fuel time stays.
    EXPECT_EQ(r.lit_now, false);
    EXPECT_EQ(f.cook_progress, 0u);
    EXPECT_EQ(f.burn_ticks, 1000u);
    // a different ingot in the output also blocks
    f.output = mats(MaterialId::CopperIngot, 1);
    furnace::smelt_step(f);
    EXPECT_EQ(f.burn_ticks, 1000u);
}

TEST(FurnaceBurner, CountsTheFirstStepAndReportsChanges) {
    FurnaceData f;
    f.fuel = mats(MaterialId::Stick, 1);
    // The result is 1 when the burner lights, 0 when it goes out and 2 when nothing changes.
    EXPECT_EQ(furnace::tick_burner(f), 1);
    EXPECT_EQ(f.burn_ticks, 39u);
    EXPECT_EQ(furnace::tick_burner(f), 2);
    f.burn_ticks = 0;
    EXPECT_EQ(furnace::tick_burner(f), 0);
    EXPECT_EQ(furnace::tick_burner(f), 2);
}

TEST(FurnaceClicks, LoadsFuelAndInputAndTakesOutput) {
    Inventory inv;
    FurnaceData f;
    inv.slots[0] = ItemStack{Item::material(MaterialId::Diamond), 3};
    // Furnace slot 0 is the input, 1 the fuel and 2 the output. The flag moves a whole stack when
    // true; when false, one item leaves the output.
    furnace::apply_slot_click(f, inv, 0, 1, true);
    EXPECT_FALSE(f.fuel);
    inv.slots[0] = mats(MaterialId::Stick, 64);
    inv.slots[1] = mats(MaterialId::Stick, 6);
    furnace::apply_slot_click(f, inv, 0, 1, true);
    furnace::apply_slot_click(f, inv, 1, 1, true);
    EXPECT_EQ(f.fuel->count, 64);  // the second click finds no room
    EXPECT_EQ(inv.slots[1]->count, 6);
    inv.slots[2] = mats(MaterialId::RawBeef, 4);
    furnace::apply_slot_click(f, inv, 2, 0, false);
    // Raw beef is refused as furnace input.
    EXPECT_FALSE(f.input);
    f.output = mats(MaterialId::IronIngot, 5);
    furnace::apply_slot_click(f, inv, 2, 2, false);
    EXPECT_EQ(f.output->count, 4);
}

}  // namespace furnace_cases
}  // namespace morvatel
