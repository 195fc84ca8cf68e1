/*
 * Checks what the player is shown or charged for an item: its name, food and trade values, dye
 * colour and plan colour, along with tool durability. Names and colours are looked up with a block
 * registry, while food and trade values need only the item. An item without a food or trade value
 * gives an empty result, not zero.
 */
#include <gtest/gtest.h>

#include "items/item_info.hpp"

namespace morvatel {
namespace {

TEST(ItemNames, Table) {
    BlockRegistry blocks;
    auto oak_door = blocks.id_of("rivoder:oak_door");
    // The id is dereferenced in the table below, so a missing door has to stop the test here.
    ASSERT_TRUE(oak_door);
    PlanData unnamed;
    struct Case {
        Item item;
        std::string name;
    };
    // An unknown block id such as 60000 takes the name of block 0. Wood reads as Wooden on a
    // pickaxe but is dropped for a bow, and the shears and flint and steel rows show no material
    // at all. An unnamed plan gives an empty string.
    const Case cases[] = {
        {Item::block(14), "Workbench"},
        {Item::block(*oak_door), "Oak Door"},
        {Item::block(60000), item_name(Item::block(0), blocks)},
        {Item::tool_new(ToolType::Bow, ToolMaterial::Wood), "Bow"},
        {Item::tool_new(ToolType::Bow, ToolMaterial::Stone), "Stone Bow"},
        {Item::tool_new(ToolType::Pickaxe, ToolMaterial::Wood), "Wooden Pickaxe"},
        {Item::tool_new(ToolType::Shears, ToolMaterial::Diamond), "Shears"},
        {Item::tool_new(ToolType::FlintAndSteel, ToolMaterial::Iron), "Flint and Steel"},
        {Item::material(MaterialId::Bonemeal), "Bone Meal"},
        {Item::material(MaterialId::BazaarBlockItem), "Bazaar"},
        {Item::material(MaterialId::RawBeef), "Raw Beef"},
        {Item::material(MaterialId::SaltCuredVirurareMeat), "Salt-Cured Virurare Meat"},
        {Item::material(MaterialId::LightBlueDye), "Light Blue Dye"},
        {Item::plan(unnamed), ""},
        {Item::armour(ArmourSlot::Chestplate, ArmourMaterial::Chainmail, 1), "Chainmail Chestplate"},
    };
    for (const auto& c : cases) EXPECT_EQ(item_name(c.item, blocks), c.name) << c.name;
}

TEST(ItemNames, OtherPrefixesKeepTheirWords) {
    EXPECT_EQ(block_display_words("electricity:copper_wire"), "Electricity:copper Wire");
    EXPECT_EQ(block_display_words("rivoder:a__b"), "A  B");
}

TEST(ItemValues, FoodTradeAndDyes) {
    BlockRegistry blocks;
    EXPECT_EQ(food_value(Item::material(MaterialId::RawFish)), 2.f);
    EXPECT_EQ(food_value(Item::material(MaterialId::RoyalPavlova)), 14.f);
    EXPECT_FALSE(food_value(Item::material(MaterialId::Stick)));
    EXPECT_FALSE(food_value(Item::block(1)));

    EXPECT_EQ(trade_value(Item::material(MaterialId::Diamond)), 1u);
    EXPECT_EQ(trade_value(Item::tool_new(ToolType::Pickaxe, ToolMaterial::Diamond)), 8u);
    EXPECT_EQ(trade_value(Item::material(MaterialId::PinkDye)), 3u);
    EXPECT_EQ(trade_value(Item::armour(ArmourSlot::Boots, ArmourMaterial::Zedaru, 1)), 90u);
    EXPECT_FALSE(trade_value(Item::block(0)));
    // Block 0 is not the only one without a price; block 6 has none either.
    EXPECT_FALSE(trade_value(Item::block(6)));
    EXPECT_EQ(trade_value(Item::block(1)), 1u);

    EXPECT_FALSE(dye_skin_color(MaterialId::Stick, blocks));
    auto brown = dye_skin_color(MaterialId::BrownDye, blocks);
    ASSERT_TRUE(brown);
    // The skin colour comes from block 159, the one brown dye paints. Channels are rounded, not
    // cut off, so 0.5 would become 127.5 and then 128.
    EXPECT_EQ((*brown)[0], static_cast<std::uint8_t>(std::lround(blocks.get(159).color[0] * 255.f)));
    EXPECT_EQ((*brown)[3], 255);
}

// A latent plan changes colour when its exposure reaches 450, so 449 and 450 test both sides of
// the limit. A default plan is not latent and has a third colour.
TEST(ItemColours, PlanShadesByExposure) {
    BlockRegistry blocks;
    auto latent = [](std::uint16_t e) {
        PlanData p;
        p.develop_state = DevelopState::latent_with(e);
        return Item::plan(p);
    };
    EXPECT_EQ(item_color(latent(449), blocks), (Colour{0.78f, 0.82f, 0.55f}));
    EXPECT_EQ(item_color(latent(450), blocks), (Colour{0.55f, 0.65f, 0.58f}));
    EXPECT_EQ(item_color(Item::plan(PlanData{}), blocks), (Colour{0.16f, 0.32f, 0.62f}));
}

TEST(ToolDurability, ByTierAndType) {
    EXPECT_EQ(Tool::max_durability(ToolType::Shovel, ToolMaterial::Zedaru), 2031);
    // The wooden bow shares its 59 with the wooden sword in the wear test.
    EXPECT_EQ(Tool::max_durability(ToolType::Bow, ToolMaterial::Wood), 59);
    EXPECT_EQ(Tool::max_durability(ToolType::Shears, ToolMaterial::Diamond), 238);
}

}  // namespace
}  // namespace morvatel
