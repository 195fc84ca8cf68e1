/*
 * Exercises the 36-slot inventory: adding stacks, taking from the hotbar with refill, tool wear,
 * sorting around locked slots and kind keys, plus the dye-to-block tables. Slots 0 to 8 form the
 * hotbar and the main area starts at 9. An empty slot is nullopt, and the same value reports that
 * nothing was left over from an add or nothing could be taken.
 */
#include <gtest/gtest.h>

#include "items/inventory.hpp"
#include "items/material.hpp"
#include "world/block.hpp"

namespace morvatel {
namespace {

// These helpers take the count as given and do not apply the stack limit.
ItemStack blocks(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }
ItemStack mats(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }
ItemStack tool(ToolType t, ToolMaterial m) { return {Item::tool_new(t, m), 1}; }

// With 64 in all the slots, an add can succeed only where a test then makes room.
Inventory full_of_stone() {
    Inventory inv;
    for (auto& s : inv.slots) s = blocks(1, 64);
    return inv;
}

TEST(InventoryAdd, Table) {
    {  // tops up the existing stack first, then the lowest empty slot
        Inventory inv;
        inv.slots[4] = blocks(9, 60);
        EXPECT_EQ(inv.add_item(blocks(9, 70)), std::nullopt);
        EXPECT_EQ(inv.slots[4], blocks(9, 64));
        // 4 top up slot 4; the other 66 fill the lowest empty slots
        EXPECT_EQ(inv.slots[0], blocks(9, 64));
        EXPECT_EQ(inv.slots[1], blocks(9, 2));
        // Three of the 36 slots are now in use.
        EXPECT_EQ(inv.free_slot_count(), 33u);
    }
    {  // carts cap at 16
        Inventory inv;
        EXPECT_EQ(inv.add_item(mats(MaterialId::WoodCart, 20)), std::nullopt);
        EXPECT_EQ(inv.slots[0], mats(MaterialId::WoodCart, 16));
        EXPECT_EQ(inv.slots[1], mats(MaterialId::WoodCart, 4));
    }
    {  // tools never stack
        Inventory inv;
        // A count of 2 is deliberately over the tool limit of 1, so the add must split it over two
        // slots.
        ItemStack two{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 2};
        EXPECT_EQ(inv.add_item(two), std::nullopt);
        EXPECT_EQ(inv.slots[0], tool(ToolType::Pickaxe, ToolMaterial::Iron));
        EXPECT_EQ(inv.slots[1], tool(ToolType::Pickaxe, ToolMaterial::Iron));
        EXPECT_EQ(inv.free_slot_count(), 34u);
    }
    {  // a full inventory hands back the whole stack
        Inventory inv = full_of_stone();
        EXPECT_EQ(inv.add_item(mats(MaterialId::Coal, 5)), mats(MaterialId::Coal, 5));
    }
    {  // ... or the part that did not fit
        Inventory inv = full_of_stone();
        // Slot 7 has room for 64 - 50 = 14, so 6 of the 20 come back.
        inv.slots[7] = blocks(3, 50);
        EXPECT_EQ(inv.add_item(blocks(3, 20)), blocks(3, 6));
        EXPECT_EQ(inv.slots[7], blocks(3, 64));
    }
    {  // locks do not stop adding; count 0 adds nothing
        Inventory inv;
        inv.locked[0] = true;
        EXPECT_EQ(inv.add_item(blocks(5, 0)), std::nullopt);
        EXPECT_EQ(inv.slots[0], std::nullopt);
        inv.add_item(blocks(5, 1));
        EXPECT_EQ(inv.slots[0], blocks(5, 1));
    }
}

// Taking the last block triggers a refill from another stack of the same block. The main area is
// searched first and locked stacks are passed over; the hotbar serves only as a fallback.
TEST(InventoryHotbar, TakesAndRefill) {
    Inventory inv;
    inv.slots[2] = blocks(1, 1);
    inv.slots[0] = blocks(1, 10);
    inv.slots[12] = blocks(1, 5);
    inv.slots[10] = blocks(1, 7);
    // Slot 10 would be found before slot 12, so the lock is what makes slot 12 the source.
    inv.locked[10] = true;
    EXPECT_EQ(inv.take_block_from_hotbar(2), 1);
    EXPECT_EQ(inv.slots[2], blocks(1, 5));  // first unlocked main-area stack
    EXPECT_EQ(inv.slots[12], std::nullopt);

    // Four blocks remain after this take, so no refill happens.
    EXPECT_EQ(inv.take_block_from_hotbar(2), 1);
    EXPECT_EQ(inv.slots[2], blocks(1, 4));

    inv.slots[3] = blocks(1, 1);
    // With slots 10 and 2 cleared and 12 already used up, slot 0 holds the only stack left to
    // refill from.
    inv.slots[10].reset();
    inv.slots[2].reset();
    EXPECT_EQ(inv.take_block_from_hotbar(3), 1);
    EXPECT_EQ(inv.slots[3], blocks(1, 10));  // falls back to the hotbar
    EXPECT_EQ(inv.slots[0], std::nullopt);

    inv.auto_refill = false;
    // A matching stack is present, so slot 3 can stay empty only because auto_refill is off.
    inv.slots[20] = blocks(1, 9);
    inv.slots[3] = blocks(1, 1);
    inv.take_block_from_hotbar(3);
    EXPECT_EQ(inv.slots[3], std::nullopt);

    // out-of-range and empty slots change nothing
    EXPECT_EQ(inv.take_block_from_hotbar(9), std::nullopt);
    EXPECT_EQ(inv.take_one_from_hotbar(4), std::nullopt);
}

// A material can be placed as a block, yet the refill looks for the same material and not for the
// block it becomes. Here the log places block 7, but the stack of block 7 in slot 9 is left alone
// although it comes before slot 11.
TEST(InventoryHotbar, PlaceableMaterialRefillsFromSameMaterial) {
    Inventory inv;
    inv.slots[0] = mats(MaterialId::SeasonedLog, 1);
    inv.slots[9] = blocks(7, 30);
    inv.slots[11] = mats(MaterialId::SeasonedLog, 3);
    EXPECT_EQ(inv.hotbar_placeable_id(0), 7);
    EXPECT_EQ(inv.take_placeable_from_hotbar(0), 7);
    EXPECT_EQ(inv.slots[0], mats(MaterialId::SeasonedLog, 3));
    EXPECT_EQ(inv.slots[9], blocks(7, 30));

    inv.slots[1] = mats(MaterialId::Stick, 4);
    // A stick has no block form, so the take fails and must leave the stack untouched.
    EXPECT_EQ(inv.take_placeable_from_hotbar(1), std::nullopt);
    EXPECT_EQ(inv.slots[1], mats(MaterialId::Stick, 4));

    // a tool comes out whole; other items one at a time
    inv.slots[2] = tool(ToolType::Axe, ToolMaterial::Stone);
    EXPECT_EQ(inv.take_one_from_hotbar(2), tool(ToolType::Axe, ToolMaterial::Stone));
    EXPECT_EQ(inv.slots[2], std::nullopt);
    EXPECT_EQ(inv.take_one_from_hotbar(1), mats(MaterialId::Stick, 1));
    EXPECT_EQ(inv.slots[1], mats(MaterialId::Stick, 3));
}

// One use lowers durability by one and reports it before and after as fractions of the maximum. A
// wooden sword has 59, so going from 6 to 5 gives about 0.102 and 0.085.
TEST(InventoryHotbar, ToolWear) {
    Inventory inv;
    inv.slots[0] = ItemStack{Item::tool(ToolType::Sword, ToolMaterial::Wood, 6), 1};
    auto wear = inv.use_hotbar_tool(0);
    ASSERT_TRUE(wear);
    EXPECT_EQ(wear->label, "Wood Sword");
    EXPECT_NEAR(wear->before, 6.0f / 59, 1e-6);
    EXPECT_NEAR(wear->after, 5.0f / 59, 1e-6);
    EXPECT_FALSE(wear->broke);

    // Durability 0 must not go below zero: the tool breaks, the fraction stays at 0 and the slot
    // is emptied.
    inv.slots[1] = ItemStack{Item::tool(ToolType::Shears, ToolMaterial::Iron, 0), 1};
    wear = inv.use_hotbar_tool(1);
    EXPECT_TRUE(wear->broke);
    EXPECT_EQ(wear->after, 0.0f);
    EXPECT_EQ(inv.slots[1], std::nullopt);

    inv.slots[2] = blocks(1, 3);
    EXPECT_EQ(inv.use_hotbar_tool(2), std::nullopt);
}

// Sorting merges equal stacks first, then orders blocks by id, followed by materials, tools and
// plans, with empty slots last. The 10 and 60 of block 4 become 70, which splits into 64 and 6.
TEST(InventorySort, FlowsAroundLocks) {
    PlanData plan;
    plan.name = "hut";
    std::vector<Slot> in = {blocks(4, 10), tool(ToolType::Axe, ToolMaterial::Stone), mats(MaterialId::Coal, 5),
                            blocks(4, 60), ItemStack{Item::plan(plan), 1}, blocks(3, 3), std::nullopt,
                            std::nullopt};
    std::vector<Slot> want = {blocks(3, 3), blocks(4, 64), blocks(4, 6), mats(MaterialId::Coal, 5),
                              tool(ToolType::Axe, ToolMaterial::Stone), ItemStack{Item::plan(plan), 1},
                              std::nullopt, std::nullopt};
    EXPECT_EQ(sort_slots(in, {}), want);

    // slot 1 locked: it keeps its axe and the rest flows around it
    std::vector<bool> locks = {false, true};
    std::vector<Slot> want_locked = {blocks(3, 3), tool(ToolType::Axe, ToolMaterial::Stone), blocks(4, 64),
                                     blocks(4, 6), mats(MaterialId::Coal, 5), ItemStack{Item::plan(plan), 1},
                                     std::nullopt, std::nullopt};
    EXPECT_EQ(sort_slots(in, locks), want_locked);

    // tools group by material, then type; equal keys keep their order
    std::vector<Slot> tools = {ItemStack{Item::tool(ToolType::Axe, ToolMaterial::Iron, 5), 1},
                               tool(ToolType::Pickaxe, ToolMaterial::Wood),
                               ItemStack{Item::tool(ToolType::Axe, ToolMaterial::Iron, 9), 1}};
    auto sorted = sort_slots(tools, {});
    EXPECT_EQ(sorted[0], tools[1]);
    EXPECT_EQ(sorted[1], tools[0]);
    EXPECT_EQ(sorted[2], tools[2]);
}

TEST(InventorySort, RegionAndLockList) {
    Inventory inv;
    inv.slots[30] = blocks(5, 1);
    inv.slots[35] = blocks(2, 1);
    inv.slots[3] = blocks(9, 1);
    inv.slots[1] = blocks(1, 1);
    // The end is clamped to the slot count, so this sorts slots 30 to 35 and leaves the rest
    // alone.
    inv.sort_region(30, 100);
    EXPECT_EQ(inv.slots[30], blocks(2, 1));
    EXPECT_EQ(inv.slots[31], blocks(5, 1));
    // A region that starts past the last slot is ignored.
    inv.sort_region(36, 40);
    EXPECT_EQ(inv.slots[3], blocks(9, 1));

    inv.locked[3] = inv.locked[17] = true;
    EXPECT_EQ(inv.locked_indices(), (std::vector<std::uint32_t>{3, 17}));
    // Slot 36 is one past the end, so this write must be dropped.
    inv.set_slot(36, blocks(1, 1));
    EXPECT_EQ(inv.item_kind_keys(), (std::set<std::uint64_t>{1, 2, 5, 9}));
    // A tool key has 1 in the top byte, then the type times 256 plus the material: an axe is type
    // 1 and iron is material 2. A block key is just its id, so the two kinds cannot collide.
    EXPECT_EQ(item_kind_key(Item::tool_new(ToolType::Axe, ToolMaterial::Iron)), (1ull << 56) + 256 + 2);
}

// Dyes map to block ids by colour within a family of blocks, and materials that are not dyes give
// nullopt. The name checks at the end tie the numbers to the block table, so a shift in block ids
// shows up here.
TEST(DyeTable, Families) {
    EXPECT_EQ(paint_block(MaterialId::WhiteDye), 145);
    EXPECT_EQ(paint_block(MaterialId::LightGreyDye), 157);
    EXPECT_EQ(paint_block(MaterialId::BrownDye), 159);
    EXPECT_EQ(paint_block(MaterialId::MagentaDye), 161);
    EXPECT_EQ(crafting::bunting_for_dye(MaterialId::MagentaDye), 188);
    EXPECT_EQ(crafting::paper_lantern_for_dye(MaterialId::GreyDye), 200);
    EXPECT_EQ(crafting::kite_for_dye(MaterialId::RedDye), 207);
    EXPECT_EQ(crafting::banner_for_dye(MaterialId::CyanDye), 235);
    EXPECT_EQ(crafting::sail_for_dye(MaterialId::BlackDye), 238);
    for (auto m : {MaterialId::CottonSeeds, MaterialId::HempSeeds, MaterialId::Cotton}) {
        EXPECT_EQ(paint_block(m), std::nullopt);
        EXPECT_EQ(crafting::sail_for_dye(m), std::nullopt);
    }
    // The names in the block table agree with the colour order.
    BlockRegistry reg;
    EXPECT_EQ(reg.get(*paint_block(MaterialId::LightBlueDye)).name, "rivoder:wallpaper_light_blue");
    EXPECT_EQ(reg.get(*crafting::paper_lantern_for_dye(MaterialId::GreyDye)).name, "rivoder:paper_lantern_grey");
    EXPECT_EQ(reg.get(*crafting::sail_for_dye(MaterialId::MagentaDye)).name, "rivoder:sail_magenta");
}

}  // namespace
}  // namespace morvatel
