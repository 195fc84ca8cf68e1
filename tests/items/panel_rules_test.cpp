/*
 * Checks the crafting panel's rules: gamepad moves, clicks and the recipe book's list. A pad press
 * goes through pad_control, which changes the cursor or the book in CraftingUi or returns clicks,
 * while apply_click carries out a click on the held stack, the bag and the worn armour. The tests
 * set up these states by hand and compare stacks, status texts and recipe indices. Indices and tab
 * sizes are literals, so a reordered or longer recipe list means updating them.
 */
#include <gtest/gtest.h>

#include <string>

#include "items/crafting_ui.hpp"
#include "items/recipe_book.hpp"
#include "world/block.hpp"

namespace morvatel::panel_rules_test {

using K = ClickTarget::Kind;

// Built on first use and then shared by every lookup in blk.
const BlockRegistry& reg() {
    static const BlockRegistry r;
    return r;
}
// The name must be registered, since the looked-up id is dereferenced without a check.
Item blk(const char* name) { return Item::block(*reg().id_of(std::string("rivoder:") + name)); }
// One piece at the full durability of its slot and material, so two calls with the same arguments
// compare equal.
ItemStack armour(ArmourSlot s, ArmourMaterial m) { return {Item::armour(s, m, armour_max_durability(s, m)), 1}; }

TEST(PadMove, FollowsTheScreenArrangement) {
    struct Case {
        PadFocus from;
        std::uint8_t dir;
        bool table;
        PadFocus want;
    };
    // Directions run 0 up, 1 down, 2 left, 3 right. Slots 0 to 8 are the bottom row and 9 onwards
    // lie above it in rows of nine, so 30 is column 3 of its row and down leads to slot 3. Grid
    // column c sits above bag column 3 + c: from cell {2, 2}, down leads to 9 + 5 = 14. Left from
    // 18 and right from 8 have nowhere to go and stay put.
    const Case cases[] = {
        {PadGridCell{0, 1}, 3, false, PadResultSlot{}},
        {PadGridCell{0, 1}, 3, true, PadGridCell{0, 2}},
        {PadGridCell{1, 0}, 1, false, PadInventorySlot{12}},
        {PadGridCell{2, 2}, 1, true, PadInventorySlot{14}},
        {PadGridCell{1, 0}, 2, false, PadWornArmour{1}},
        {PadInventorySlot{16}, 0, false, PadResultSlot{}},
        {PadInventorySlot{9}, 0, false, PadWornArmour{3}},
        {PadInventorySlot{13}, 0, true, PadGridCell{2, 1}},
        {PadInventorySlot{18}, 2, false, PadInventorySlot{18}},
        {PadInventorySlot{30}, 1, false, PadInventorySlot{3}},
        {PadInventorySlot{4}, 0, false, PadInventorySlot{31}},
        {PadInventorySlot{8}, 3, false, PadInventorySlot{8}},
        {PadWornArmour{3}, 1, false, PadInventorySlot{9}},
        {PadWornArmour{3}, 3, false, PadGridCell{1, 0}},
        {PadWornArmour{0}, 0, false, PadWornArmour{0}},
        {PadResultSlot{}, 2, true, PadGridCell{1, 2}},
        {PadResultSlot{}, 1, false, PadInventorySlot{17}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pad_move(cases[i].from, cases[i].dir, cases[i].table), cases[i].want) << "case " << i;
}

TEST(PadControl, FirstPressPlacesYOpensTheBookAndStopsTheFrame) {
    CraftingUi ui;
    ui.open_player_crafting();
    // The first press only brings up the cursor, on slot 0; it does not also move it right.
    pad_control(ui, {.right = true});
    EXPECT_EQ(ui.pad_focus, PadFocus{PadInventorySlot{0}});
    auto clicks = pad_control(ui, {.down = true, .y = true});
    EXPECT_TRUE(ui.book_open);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(ui.pad_focus, PadFocus{PadInventorySlot{0}});
    // In the book: LB wraps to the last tab, A places the highlighted card.
    pad_control(ui, {.lb = true});
    EXPECT_EQ(ui.book_category, 7u);
    pad_control(ui, {.down = true});
    pad_control(ui, {.a = true});
    EXPECT_FALSE(ui.book_open);
    // One press down took the highlight from card 0 to card 1, so the second entry of the last tab
    // is expected.
    auto transport = recipe_book_ui::visible_indices(7, "", std::nullopt);
    EXPECT_EQ(ui.guide_trail, (std::vector<std::uint32_t>{transport[1]}));
    // A wins over X and reports the cell under the cursor.
    clicks = pad_control(ui, {.a = true, .x = true});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].kind, K::InventoryCell);
    EXPECT_FALSE(clicks[0].secondary);
}

TEST(PanelClicks, ArmourIsWornOnlyInItsOwnSlot) {
    CraftingUi ui;
    ui.open_player_crafting();
    Inventory inv;
    WornArmour worn{};
    ui.held = armour(ArmourSlot::Boots, ArmourMaterial::Iron);
    // Boots belong at index 3, so index 0 refuses them and they stay in hand.
    apply_click(ui, inv, worn, {K::ArmourCell, false, 0, 0});
    EXPECT_FALSE(worn[0]);
    EXPECT_TRUE(ui.held);
    apply_click(ui, inv, worn, {K::ArmourCell, false, 3, 0});
    EXPECT_TRUE(worn[3]);
    EXPECT_FALSE(ui.held);
    // Wearing over a piece hands the old one back.
    ui.held = armour(ArmourSlot::Boots, ArmourMaterial::Diamond);
    apply_click(ui, inv, worn, {K::ArmourCell, false, 3, 0});
    EXPECT_EQ(worn[3]->material, ArmourMaterial::Diamond);
    EXPECT_EQ(ui.held, armour(ArmourSlot::Boots, ArmourMaterial::Iron));
    // A stack that is not armour is neither worn nor swapped for the piece in the cell.
    ui.held = ItemStack{blk("stone"), 3};
    apply_click(ui, inv, worn, {K::ArmourCell, false, 3, 0});
    EXPECT_EQ(ui.held->count, 3);
    apply_click(ui, inv, worn, {K::ArmourCell, false, 9, 0});  // out of range
    ui.held.reset();
    apply_click(ui, inv, worn, {K::ArmourCell, false, 3, 0});
    EXPECT_FALSE(worn[3]);
    EXPECT_EQ(ui.held, armour(ArmourSlot::Boots, ArmourMaterial::Diamond));
}

TEST(PanelClicks, TrashUsesAndGuide) {
    CraftingUi ui;
    ui.open_player_crafting();
    Inventory inv;
    WornArmour worn{};
    EXPECT_EQ(apply_click(ui, inv, worn, {K::Trash}).status, "");
    ui.held = ItemStack{blk("stone"), 3};
    EXPECT_EQ(apply_click(ui, inv, worn, {K::Trash}).status, "Binned the held item");
    EXPECT_FALSE(ui.held);

    inv.slots[4] = ItemStack{blk("chest"), 1};
    inv.slots[5] = ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Wood), 1};
    // Slot 3 is empty, so there is no item to look up and the book stays shut.
    EXPECT_EQ(apply_click(ui, inv, worn, {K::ShowUses, false, 3}).status, "");
    EXPECT_FALSE(ui.book_open);
    apply_click(ui, inv, worn, {K::ShowUses, false, 4});
    EXPECT_TRUE(ui.book_open);
    EXPECT_FALSE(ui.book_focus_search);
    // The click on the chest has set uses_filter, and the search for iron narrows its uses to a
    // single recipe.
    EXPECT_EQ(recipe_book_ui::visible_indices(0, "iron", ui.uses_filter), (std::vector<std::uint32_t>{205}));
    EXPECT_EQ(apply_click(ui, inv, worn, {K::ShowUses, false, 5}).status, "Nothing uses Wooden Axe yet");

    // Recipe 9999 does not exist and leaves the trail alone, while 195 is appended. The first step
    // back drops 195; the second finds only the root, which stays.
    ui.guide_trail = {203};
    apply_click(ui, inv, worn, {K::GuideIngredient, false, 9999});
    apply_click(ui, inv, worn, {K::GuideIngredient, false, 195});
    EXPECT_EQ(ui.guide_trail, (std::vector<std::uint32_t>{203, 195}));
    apply_click(ui, inv, worn, {K::GuideBack});
    apply_click(ui, inv, worn, {K::GuideBack});
    EXPECT_EQ(ui.guide_trail, (std::vector<std::uint32_t>{203}));
}

TEST(PanelClicks, FillFromBagTakesAnyPlanksForTheChest) {
    CraftingUi ui;
    ui.open_table_crafting();
    Inventory inv;
    WornArmour worn{};
    // Six birch and one spruce make seven planks, one short of the eight that ring the empty
    // middle cell. The oak one added to slot 10 completes them, so kinds may be mixed.
    inv.slots[0] = ItemStack{blk("birch_planks"), 6};
    inv.slots[9] = ItemStack{blk("spruce_planks"), 1};
    ui.guide_trail = {203};
    EXPECT_EQ(apply_click(ui, inv, worn, {K::FillFromBag}).status, "Not enough materials for Chest");
    EXPECT_FALSE(ui.result);
    inv.slots[10] = ItemStack{blk("oak_planks"), 1};
    EXPECT_EQ(apply_click(ui, inv, worn, {K::FillFromBag}).status, "");
    EXPECT_EQ(ui.result, (ItemStack{blk("chest"), 1}));
    EXPECT_FALSE(inv.slots[0]);
    EXPECT_TRUE(ui.grid[4] == std::nullopt);
}

TEST(RecipeBookList, SearchTabsAndUses) {
    using recipe_book_ui::visible_indices;
    EXPECT_EQ(visible_indices(3, "Chest", std::nullopt),
              (std::vector<std::uint32_t>{34, 35, 36, 37, 203, 204, 205, 206, 207}));
    EXPECT_EQ(visible_indices(0, "bell", std::nullopt), (std::vector<std::uint32_t>{265, 266}));
    // The search text is trimmed and ignores case, so blanks alone count as no search.
    EXPECT_EQ(visible_indices(6, "   ", std::nullopt), visible_indices(6, "", std::nullopt));
    EXPECT_EQ(visible_indices(6, "", std::nullopt).size(), 42u);
    EXPECT_EQ(visible_indices(3, "", std::nullopt).size(), 31u);
    // A tab number past the end gives the last tab, 7.
    EXPECT_EQ(visible_indices(99, "", std::nullopt), visible_indices(7, "", std::nullopt));
    EXPECT_EQ(visible_indices(0, " OAK ", std::nullopt), visible_indices(0, "oak", std::nullopt));
}

}  // namespace morvatel::panel_rules_test
