#include <gtest/gtest.h>

#include "items/item_info.hpp"
#include "ui/item_slot.hpp"
#include "ui/workstation_panels.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(FurnaceSlot, WordsNameTheSlotItsItemAndItsCount) {
    const BlockRegistry names;
    const std::pair<Slot, const char*> cases[] = {
        {std::nullopt, "Input\nempty"},
        {ItemStack{Item::material(MaterialId::Coal), 12}, "Input\nCoal ×12"},
        {ItemStack{Item::material(MaterialId::Coal), 1}, "Input\nCoal"},
        {ItemStack{Item::block(block::IRON_ORE), 3}, "Input\nrivoder:iron_ore ×3"},
        {ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1}, "Input\ntool"},
    };
    for (const auto& [slot, want] : cases) EXPECT_EQ(workstation_panels::furnace_slot_text("Input", slot, names), want);
}

TEST(ItemSlot, PicturesComeFromTheItemAndHoverNamesItInFull) {
    const BlockRegistry names;
    EXPECT_EQ(item_picture_layer(Item::block(block::STONE), names), names.tex_top(block::STONE));
    EXPECT_TRUE(item_picture_layer(Item::material(MaterialId::Stick), names)) << "a material with a picture of its own";
    EXPECT_TRUE(item_picture_layer(Item::tool_new(ToolType::Axe, ToolMaterial::Stone), names));
    EXPECT_EQ(item_slot::letter_code(Item::tool_new(ToolType::Shears, ToolMaterial::Iron)), "Sh");
    EXPECT_EQ(item_slot::letter_code(Item::material(MaterialId::Coal)), "");
    EXPECT_EQ(item_slot::hover_name(ItemStack{Item::material(MaterialId::Coal), 1}, names), "Coal");
    EXPECT_EQ(item_slot::hover_name(ItemStack{Item::material(MaterialId::Coal), 5}, names), "Coal (5)");
}

}  // namespace
}  // namespace morvatel
