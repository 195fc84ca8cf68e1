/*
 * Checks the item list behind the inventory explorer: its order, its tab and text filter, and the
 * held-item counter. One block registry feeds the list, and the filter returns pointers to
 * entries, so the list has to outlive the results. The counter works on an inventory alone.
 */
#include <gtest/gtest.h>

#include "items/item_explorer.hpp"
#include "world/block_ids.hpp"

namespace morvatel::explorer_test {

using namespace inventory_explorer;

// The static is built on the first call and then shared by the tests that list items.
const BlockRegistry& reg() {
    static const BlockRegistry r;
    return r;
}

TEST(ItemExplorer, ListsEveryObtainableItemInOrder) {
    const auto& all = enumerate_all_items(reg());
    ASSERT_EQ(all.size(), 529u);
    EXPECT_EQ(all[0].item, Item::block(1));
    // Block 0 is not listed, so block n sits at index n - 1 and the materials start at size() - 1.
    const std::size_t mats = reg().size() - 1;
    EXPECT_EQ(all[mats].item, Item::material(MaterialId::Stick));
    EXPECT_EQ(all[mats + 47].item, Item::material(MaterialId::WaterBucket));
    EXPECT_EQ(all[mats + 49].item, Item::material(static_cast<MaterialId>(47)));
    for (const auto& e : all) {
        EXPECT_NE(e.item, Item::material(MaterialId::RawFish));
        EXPECT_NE(e.item, Item::material(MaterialId::ReachClaw));
    }
    EXPECT_EQ(all[mats + 161].item, Item::tool_new(ToolType::Pickaxe, ToolMaterial::Wood));
    EXPECT_EQ(all.back().item, Item::armour(ArmourSlot::Boots, ArmourMaterial::Rubber, 53));
    EXPECT_EQ(all.back().kind, KIND_TOOL);
}

TEST(ItemExplorer, FilterByTabAndText) {
    const auto& all = enumerate_all_items(reg());
    auto names = [](const std::vector<const ExplorerEntry*>& v) {
        std::vector<std::string> out;
        for (auto* e : v) out.push_back(e->name);
        return out;
    };
    EXPECT_EQ(names(filter_entries(all, TAB_ALL, " OAK ")), names(filter_entries(all, TAB_ALL, "oak")));
    // Without this, two empty results would satisfy the comparison above.
    EXPECT_FALSE(filter_entries(all, TAB_ALL, "oak").empty());
    // Armour shares the tool kind: 32 tools plus 21 armour pieces.
    EXPECT_EQ(filter_entries(all, KIND_TOOL, "").size(), 32u + 21u);
    EXPECT_EQ(filter_entries(all, 0, "").size(), all.size());
    EXPECT_EQ(filter_entries(all, 200, "").size(), all.size());
    EXPECT_TRUE(filter_entries(all, KIND_BLOCK, "zzzz").empty());
}

TEST(ItemExplorer, HeldCountIgnoresWear) {
    Inventory inv;
    inv.slots[0] = ItemStack{Item::block(block::STONE), 5};
    inv.slots[20] = ItemStack{Item::block(block::STONE), 7};
    // An axe with durability 4 must still match the unworn axe asked for below.
    inv.slots[3] = ItemStack{Item::tool(ToolType::Axe, ToolMaterial::Iron, 4), 1};
    EXPECT_EQ(held_count(inv, Item::block(block::STONE)), 12u);
    EXPECT_EQ(held_count(inv, Item::tool_new(ToolType::Axe, ToolMaterial::Iron)), 1u);
    EXPECT_EQ(held_count(inv, Item::tool_new(ToolType::Axe, ToolMaterial::Wood)), 0u);
}

}  // namespace morvatel::explorer_test
