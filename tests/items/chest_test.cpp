/*
 * Covers chest sizes per tier, inserting stacks, taking food, and moving one container's contents
 * into another. The functions work on plain slot vectors and change them in place; what did not
 * fit is either returned as a stack or left in the source, so the tests read both sides after each
 * call.
 */
#include <gtest/gtest.h>

#include "items/chest.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace chest_cases {

ItemStack blocks(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }
ItemStack mats(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }

TEST(ChestTiers, SlotCountsAndTitles) {
    const std::pair<ChestTier, std::size_t> cases[] = {
        {ChestTier::Basic, 27}, {ChestTier::Copper, 36}, {ChestTier::Iron, 45},
        {ChestTier::Diamond, 54}, {ChestTier::Zedaru, 72}};
    for (auto [tier, n] : cases) {
        ChestData c = ChestData::for_tier(tier);
        EXPECT_EQ(c.slots.size(), n);
        EXPECT_TRUE(std::ranges::all_of(c.slots, [](const Slot& s) { return !s; }));
    }
    EXPECT_EQ(chest::tier_of_block(block::ZEDARU_CHEST), ChestTier::Zedaru);
    EXPECT_EQ(chest::tier_of_block(block::FURNACE), std::nullopt);
}

TEST(ChestInsert, MergesThenFillsEmptySlots) {
    {  // tops up slot 3 before taking the first empty slot
        ChestData c = ChestData::for_tier(ChestTier::Basic);
        // Slot 3 has room for 14, so 40 splits into 14 there and 26 in slot 0.
        c.slots[3] = blocks(4, 50);
        ItemStack left = chest::try_insert(c.slots, blocks(4, 40));
        // A complete insert is reported as a stack with count 0, not as an empty optional.
        EXPECT_EQ(left.count, 0);
        EXPECT_EQ(c.slots[3], blocks(4, 64));
        EXPECT_EQ(c.slots[0], blocks(4, 26));
    }
    {  // a tool into a full chest comes back whole
        ChestData c = ChestData::for_tier(ChestTier::Basic);
        for (Slot& s : c.slots) s = blocks(1, 64);
        ItemStack left = chest::try_insert(c.slots, {Item::tool_new(ToolType::Sword, ToolMaterial::Iron), 1});
        EXPECT_EQ(left.count, 1);
        EXPECT_TRUE(left.item.is_tool());
    }
    {  // tools never merge, each takes an empty slot
        std::vector<Slot> slots(3);
        // The equal axe in slot 1 must not absorb the new one, which goes to slot 0 and leaves
        // slot 2 empty.
        slots[1] = ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Stone), 1};
        chest::try_insert(slots, {Item::tool_new(ToolType::Axe, ToolMaterial::Stone), 1});
        EXPECT_TRUE(slots[0] && slots[1] && !slots[2]);
    }
    {  // no slots at all: unchanged
        std::vector<Slot> none;
        EXPECT_EQ(chest::try_insert(none, mats(MaterialId::Coal, 5)), mats(MaterialId::Coal, 5));
    }
}

TEST(ChestFood, TakesOneFromTheFirstFoodSlot) {
    ChestData c = ChestData::for_tier(ChestTier::Basic);
    // A block is not food, so the search has to pass over slot 0.
    c.slots[0] = blocks(1, 10);
    EXPECT_FALSE(chest::has_food(c));
    EXPECT_EQ(chest::take_one_food(c), std::nullopt);
    c.slots[1] = mats(MaterialId::Bread, 1);
    c.slots[2] = mats(MaterialId::CookedBeef, 3);
    EXPECT_TRUE(chest::has_food(c));
    EXPECT_EQ(chest::take_one_food(c), Item::material(MaterialId::Bread));
    // Taking the last item clears the slot instead of leaving a stack of zero.
    EXPECT_FALSE(c.slots[1]);
    EXPECT_EQ(chest::take_one_food(c), Item::material(MaterialId::CookedBeef));
    EXPECT_EQ(c.slots[2]->count, 2);
}

TEST(ChestTransfer, LeftoversStayInPlace) {
    // The coal in the target has room for 4, so 10 leaves 6 behind. The first stack has a
    // different id from the target's block and finds no empty slot.
    std::vector<Slot> src{blocks(1, 64), std::nullopt, mats(MaterialId::Coal, 10)};
    std::vector<Slot> dst{blocks(2, 64), mats(MaterialId::Coal, 60)};
    cart::transfer_all(src, dst);
    EXPECT_EQ(src[0], blocks(1, 64));  // no room anywhere
    EXPECT_EQ(src[2], mats(MaterialId::Coal, 6));
    EXPECT_EQ(dst[1], mats(MaterialId::Coal, 64));
}

}  // namespace chest_cases
}  // namespace morvatel
