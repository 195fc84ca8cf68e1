/*
 * Drives the crafting panel through clicks, taking results, closing, dragging, filling from an
 * example and toggling. A CraftingUi holds a nine-cell grid, the stack on the cursor and the
 * current result, and trades items with an Inventory passed into the calls. Tests that write to
 * the grid directly call update_result before they rely on the result. Much of the checking is
 * that items are conserved: what the bag cannot take stays in the panel or is handed to the
 * caller.
 */
#include <gtest/gtest.h>

#include "items/crafting_ui.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace panel_test {

ItemStack blocks(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }
ItemStack mats(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }

// Leaves no empty slot and no room to merge, so whatever a test tries to put back must stay out of
// the bag.
Inventory full_of_stone() {
    Inventory inv;
    for (auto& s : inv.slots) s = blocks(block::STONE, 64);
    return inv;
}

TEST(CraftingClicks, GridCellRules) {
    struct Case {
        const char* what;
        Slot cell, held;
        bool secondary;
        Slot cell_after, held_after;
    };
    auto pick = Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron);
    // Merging 30 and 40 fills the cell to 64 and leaves 6 in hand. A secondary pick from 5 takes 3
    // and leaves 2. Ten carts onto ten stop at 16 and leave 4. Tools trade places instead of
    // stacking.
    const Case cases[] = {
        {"merge up to the limit", blocks(1, 30), blocks(1, 40), false, blocks(1, 64), blocks(1, 6)},
        {"full cell takes nothing", blocks(1, 64), blocks(1, 5), false, blocks(1, 64), blocks(1, 5)},
        {"secondary pick takes the larger half", blocks(1, 5), std::nullopt, true, blocks(1, 2), blocks(1, 3)},
        {"secondary pick of one takes it", blocks(1, 1), std::nullopt, true, std::nullopt, blocks(1, 1)},
        {"secondary place puts one", std::nullopt, blocks(1, 5), true, blocks(1, 1), blocks(1, 4)},
        {"carts cap at 16", mats(MaterialId::WoodCart, 10), mats(MaterialId::WoodCart, 10), false,
         mats(MaterialId::WoodCart, 16), mats(MaterialId::WoodCart, 4)},
        {"equal tools swap", ItemStack{pick, 1}, ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 3), 1},
         false, ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 3), 1}, ItemStack{pick, 1}},
    };
    for (const auto& c : cases) {
        CraftingUi ui;
        ui.open_player_crafting();
        Inventory inv;
        ui.grid[0] = c.cell;
        ui.held = c.held;
        // The click counts as handled even in the full-cell case, where nothing moves.
        EXPECT_TRUE(ui.click_grid_slot(0, 0, inv, c.secondary)) << c.what;
        EXPECT_EQ(ui.grid[0], c.cell_after) << c.what;
        EXPECT_EQ(ui.held, c.held_after) << c.what;
    }
}

TEST(CraftingClicks, OuterRowOnlyAtWorkbench) {
    CraftingUi ui;
    Inventory inv;
    ui.open_player_crafting();
    ui.held = blocks(1, 5);
    // Row 2 and column 2 lie outside the small 2 by 2 grid, so the click is refused and the cursor
    // keeps its stack.
    EXPECT_FALSE(ui.click_grid_slot(2, 0, inv, false));
    EXPECT_FALSE(ui.click_grid_slot(0, 2, inv, false));
    EXPECT_FALSE(ui.grid[6]);
    EXPECT_EQ(ui.held, blocks(1, 5));
    ui.held.reset();
    ui.open_table_crafting();
    ui.held = blocks(1, 5);
    EXPECT_TRUE(ui.click_grid_slot(2, 0, inv, false));
    EXPECT_EQ(ui.grid[6], blocks(1, 5));
}

TEST(CraftingTake, LogMakesPlanksAndSpendsOne) {
    CraftingUi ui;
    Inventory inv;
    ui.open_player_crafting();
    ui.grid[0] = blocks(block::OAK_LOG, 2);
    // The grid was filled directly and not through a click, so the result has to be computed by
    // hand here.
    ui.update_result();
    ASSERT_TRUE(ui.result);
    EXPECT_EQ(ui.result->item, Item::block(block::OAK_PLANKS));
    EXPECT_TRUE(ui.click_result(inv));
    EXPECT_EQ(ui.held, blocks(block::OAK_PLANKS, 4));
    EXPECT_EQ(ui.grid[0], blocks(block::OAK_LOG, 1));
    // No update_result call is made here: taking a result must refresh it from what is left in the
    // grid.
    ASSERT_TRUE(ui.result) << "enough left for another take";
    EXPECT_TRUE(ui.click_result(inv));
    // The second take merges with the four planks already on the cursor.
    EXPECT_EQ(ui.held, blocks(block::OAK_PLANKS, 8));
    EXPECT_FALSE(ui.grid[0]);
    EXPECT_FALSE(ui.result);
    EXPECT_FALSE(ui.click_result(inv));
}

TEST(CraftingTake, OverflowGoesToInventoryOrIsRefused) {
    CraftingUi ui;
    Inventory inv;
    ui.open_player_crafting();
    ui.grid[0] = blocks(block::OAK_LOG, 1);
    ui.update_result();
    // The result is raised to 8 by hand. The recipe's own 4 would fit exactly on the 60 held,
    // while 8 leaves 4 over for the inventory.
    ui.result = blocks(block::OAK_PLANKS, 8);
    ui.held = blocks(block::OAK_PLANKS, 60);
    EXPECT_TRUE(ui.click_result(inv));
    EXPECT_EQ(ui.held, blocks(block::OAK_PLANKS, 64));
    EXPECT_EQ(inv.slots[0], blocks(block::OAK_PLANKS, 4));

    // Another item held and no room: nothing is spent and the result stays.
    Inventory full = full_of_stone();
    CraftingUi refused;
    refused.open_player_crafting();
    refused.grid[0] = blocks(block::OAK_LOG, 1);
    refused.update_result();
    refused.held = mats(MaterialId::Stick, 1);
    // Copies taken before the click, to show that a refused take changes neither the grid nor the
    // result.
    auto grid_before = refused.grid;
    auto result_before = refused.result;
    EXPECT_FALSE(refused.click_result(full));
    EXPECT_EQ(refused.grid, grid_before);
    EXPECT_EQ(refused.result, result_before);
    EXPECT_EQ(refused.held, mats(MaterialId::Stick, 1));
}

TEST(CraftingClose, AlwaysClosesAndKeepsWhatTheBagCannotTakeInTheGrid) {
    CraftingUi ui;
    Inventory inv;
    ui.open_player_crafting();
    ui.grid[0] = blocks(block::OAK_LOG, 3);
    ui.held = mats(MaterialId::Stick, 2);
    // The return value counts items that stayed in the panel. The grid is emptied before the
    // cursor, which is why the log gets slot 0 and the stick slot 1.
    EXPECT_EQ(ui.close(inv), 0u);
    EXPECT_FALSE(ui.open);
    EXPECT_EQ(inv.slots[0], blocks(block::OAK_LOG, 3));
    EXPECT_EQ(inv.slots[1], mats(MaterialId::Stick, 2));

    // A full bag: the panel goes all the same; the cursor's stack joins a like
    // stack, then a free cell of the small grid.
    Inventory full = full_of_stone();
    ui.open_player_crafting(&full);
    ui.grid[0] = blocks(block::OAK_LOG, 3);
    ui.grid[4] = blocks(block::DIRT, 60);
    ui.update_result();
    ui.held = blocks(block::DIRT, 10);
    // 3 logs, 60 dirt and 10 dirt from the cursor make 73. Of those 10, 4 fill cell 4 up to 64 and
    // 6 go to cell 1, the first free one.
    EXPECT_EQ(ui.close(full), 73u);
    EXPECT_FALSE(ui.open);
    EXPECT_FALSE(ui.result);
    EXPECT_FALSE(ui.held);
    EXPECT_EQ(ui.grid[0], blocks(block::OAK_LOG, 3));
    EXPECT_EQ(ui.grid[4], blocks(block::DIRT, 64));
    EXPECT_EQ(ui.grid[1], blocks(block::DIRT, 6));
    EXPECT_EQ(ui.items_kept(), 73u);

    // Reopened with room for some of it: the bag takes what it can, the rest waits.
    full.slots[7].reset();
    ui.open_player_crafting(&full);
    EXPECT_TRUE(ui.open);
    EXPECT_EQ(full.slots[7], blocks(block::OAK_LOG, 3));
    EXPECT_FALSE(ui.grid[0]);
    EXPECT_EQ(ui.grid[4], blocks(block::DIRT, 64));
    EXPECT_EQ(ui.grid[1], blocks(block::DIRT, 6));
}

TEST(CraftingClose, AWorkbenchGridLeftFullOpensWithEveryCellInReach) {
    struct Case {
        const char* what;
        std::vector<std::size_t> cells;  // filled with one stone each, distinct by count
        bool table_after;
    };
    // The small grid is made of cells 0, 1, 3 and 4. In the first case these are free and take the
    // three outer stacks. In the second they are all occupied, and cell 2 is not merged into them
    // although they hold dirt too, so the full grid has to open.
    const Case cases[] = {
        {"outer cells move into free cells of the small grid", {2, 6, 8}, false},
        {"more than the small grid holds: the whole grid opens", {0, 1, 2, 3, 4}, true},
    };
    for (const auto& c : cases) {
        Inventory full = full_of_stone();
        CraftingUi ui;
        ui.open_table_crafting(&full);
        std::uint8_t n = 1;
        for (std::size_t i : c.cells) ui.grid[i] = blocks(block::DIRT, n++);
        const std::uint32_t before = ui.items_kept();
        EXPECT_EQ(ui.close(full), before) << c.what;
        // The bag is still full, so no stack can leave the panel and the count must stay the same.
        ui.open_player_crafting(&full);
        EXPECT_EQ(ui.table_mode, c.table_after) << c.what;
        EXPECT_EQ(ui.items_kept(), before) << c.what << ": nothing lost";
        // Index i becomes row i / 3 and column i % 3. A stack in a cell that cannot be clicked
        // would be out of the player's reach.
        for (std::size_t i = 0; i < ui.grid.size(); ++i)
            if (ui.grid[i]) EXPECT_TRUE(CraftingUi::cell_usable(i / 3, i % 3, ui.table_mode)) << c.what << " " << i;
    }
}

TEST(CraftingClose, HandingBackTakesTheGridAndTheCursorOut) {
    Inventory full = full_of_stone();
    CraftingUi ui;
    ui.open_table_crafting(&full);
    for (auto& c : ui.grid) c = blocks(block::DIRT, 64);
    ui.held = blocks(block::GLASS, 5);
    const auto left = ui.close_handing_back(full);
    // Nine grid cells and the cursor give ten stacks, none of which fits the full bag. They now
    // belong to the caller, since the panel keeps nothing.
    EXPECT_EQ(left.size(), 10u);
    EXPECT_EQ(ui.items_kept(), 0u);
    EXPECT_FALSE(ui.open);
}

TEST(CraftingDrag, GatherAndDistribute) {
    CraftingUi ui;
    Inventory inv;
    ui.open_table_crafting();
    ui.held = blocks(1, 2);
    // Dragging drops one item per cell, so two held blocks cover two cells and the third call has
    // nothing to give.
    EXPECT_TRUE(ui.drag_distribute_into_grid(0, 0));
    EXPECT_TRUE(ui.drag_distribute_into_grid(1, 1));
    EXPECT_FALSE(ui.held);
    EXPECT_FALSE(ui.drag_distribute_into_grid(2, 2)) << "nothing left to place";
    EXPECT_TRUE(ui.drag_gather_from_grid(0, 0));
    EXPECT_TRUE(ui.drag_gather_from_grid(1, 1));
    EXPECT_EQ(ui.held, blocks(1, 2));
    inv.slots[3] = mats(MaterialId::Stick, 1);
    // The cursor holds blocks by now, so the stick has to stay in its slot.
    EXPECT_FALSE(ui.drag_gather_from_inventory(3, inv.slots)) << "different items do not gather";
}

TEST(CraftingFill, TakesFromLowestSlotsOrLeavesGridEmpty) {
    // The example asks for one plank in cell 0 and one below it in cell 3, the pattern for sticks,
    // which fits the small grid.
    crafting::Grid sticks{};
    sticks[0] = crafting::CraftSlot::block(block::OAK_PLANKS);
    sticks[3] = crafting::CraftSlot::block(block::OAK_PLANKS);
    CraftingUi ui;
    ui.open_player_crafting();
    Inventory inv;
    inv.slots[0] = blocks(block::OAK_PLANKS, 1);
    inv.locked[0] = true;
    inv.slots[20] = blocks(block::OAK_PLANKS, 5);
    ui.grid[1] = blocks(block::STONE, 2);
    EXPECT_TRUE(ui.autofill_from_example(sticks, inv));
    // Slot 0 gives its single plank despite the lock, and slot 20 supplies the second, going from
    // 5 to 4.
    EXPECT_FALSE(inv.slots[0]);
    EXPECT_EQ(inv.slots[20], blocks(block::OAK_PLANKS, 4));
    EXPECT_EQ(ui.grid[0], blocks(block::OAK_PLANKS, 1));
    EXPECT_EQ(ui.grid[3], blocks(block::OAK_PLANKS, 1));
    EXPECT_FALSE(ui.grid[1]) << "what was in the grid went back to the bag";
    ASSERT_TRUE(ui.result);
    EXPECT_EQ(ui.result->item, Item::material(MaterialId::Stick));

    Inventory poor;
    poor.slots[5] = blocks(block::OAK_PLANKS, 1);
    CraftingUi short_ui;
    short_ui.open_player_crafting();
    // One plank is not enough for two cells. The fill is all or nothing, so the plank ends up
    // where it was.
    EXPECT_FALSE(short_ui.autofill_from_example(sticks, poor));
    for (const auto& c : short_ui.grid) EXPECT_FALSE(c);
    EXPECT_EQ(poor.slots[5], blocks(block::OAK_PLANKS, 1));
}

}  // namespace panel_test
}  // namespace morvatel

namespace morvatel::panel_test {

TEST(CraftingToggle, OpensOnWideViewsAndClosesIntoTheBag) {
    CraftingUi ui;
    Inventory inv;
    // 600 is the smallest width that opens the panel; at 599 the toggle leaves it closed.
    EXPECT_EQ(toggle_player_crafting(ui, inv, 599), CraftToggle::TooSmall);
    EXPECT_FALSE(ui.open);
    EXPECT_EQ(toggle_player_crafting(ui, inv, 600), CraftToggle::Opened);
    EXPECT_TRUE(ui.open);
    EXPECT_FALSE(ui.table_mode);
    ui.grid[0] = blocks(block::OAK_LOG, 1);
    Inventory full = full_of_stone();
    // The log cannot enter a full bag, so closing reports that something was kept. A later toggle
    // with a roomier bag moves it out on opening, and the close after that is a plain one.
    EXPECT_EQ(toggle_player_crafting(ui, full, 600), CraftToggle::ClosedKeeping);
    EXPECT_FALSE(ui.open);
    EXPECT_EQ(ui.grid[0], blocks(block::OAK_LOG, 1));
    EXPECT_EQ(toggle_player_crafting(ui, inv, 600), CraftToggle::Opened);
    EXPECT_EQ(inv.slots[0], blocks(block::OAK_LOG, 1)) << "opened with room, the bag takes it back";
    EXPECT_EQ(toggle_player_crafting(ui, inv, 600), CraftToggle::Closed);
    EXPECT_FALSE(ui.open);
}

}  // namespace morvatel::panel_test
