/*
 * Exercises the actions of an open container panel: moving one item or a stack by click, and the
 * bulk buttons that dump, restock, take all and sort. Each call changes the chest slots and the
 * player's inventory together and returns whether anything moved. Locked inventory slots hold back
 * the dump button but not a direct deposit.
 */
#include <gtest/gtest.h>

#include "items/container_ui.hpp"

namespace morvatel {
namespace container_cases {

ItemStack blocks(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }
ItemStack mats(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }

Inventory full_inventory() {
    Inventory inv;
    for (auto& s : inv.slots) s = blocks(1, 64);
    return inv;
}

TEST(ContainerPanel, WithdrawMovesOneOrTheWholeStack) {
    struct Case {
        std::uint8_t count;
        bool shift;
        std::uint8_t moved;
    };
    // Without shift one item moves, with shift the whole stack. The last case takes a single item,
    // which empties the slot.
    const Case cases[] = {{20, false, 1}, {20, true, 20}, {1, false, 1}};
    for (const Case& c : cases) {
        std::vector<Slot> slots(27);
        slots[4] = mats(MaterialId::Coal, c.count);
        Inventory inv;
        EXPECT_TRUE(chest_ui::withdraw_chest_slot(slots, 4, inv, c.shift));
        EXPECT_EQ(inv.slots[0], mats(MaterialId::Coal, c.moved));
        // An emptied slot has no value, so it counts as 0 in the check that no item is lost or
        // doubled.
        const unsigned left = slots[4] ? slots[4]->count : 0;
        EXPECT_EQ(left + c.moved, c.count);
    }
}

TEST(ContainerPanel, FullSidesMoveNothing) {
    std::vector<Slot> slots(27);
    slots[0] = blocks(7, 5);
    Inventory inv = full_inventory();
    EXPECT_FALSE(chest_ui::withdraw_chest_slot(slots, 0, inv, true));
    EXPECT_EQ(slots[0], blocks(7, 5));
    // Index 99 lies past the 27 slots and must be refused before it is used.
    EXPECT_FALSE(chest_ui::withdraw_chest_slot(slots, 99, inv, false));

    // Every chest slot holds a full stack of another block, so there is neither a stack to merge
    // with nor an empty slot.
    std::vector<Slot> full(27, blocks(2, 64));
    Inventory one;
    one.slots[3] = blocks(1, 10);
    EXPECT_FALSE(chest_ui::deposit_to_chest(one.slots, 3, full, true));
    EXPECT_EQ(one.slots[3], blocks(1, 10));
}

TEST(ContainerPanel, DepositIgnoresLocks) {
    std::vector<Slot> slots(9);
    Inventory inv;
    inv.slots[2] = blocks(3, 10);
    inv.locked[2] = true;
    // The last argument is false, so one of the ten blocks moves.
    EXPECT_TRUE(chest_ui::deposit_to_chest(inv.slots, 2, slots, false));
    EXPECT_EQ(inv.slots[2], blocks(3, 9));
    EXPECT_EQ(slots[0], blocks(3, 1));
}

TEST(ContainerPanel, BulkButtons) {
    {  // Dump matching skips locked slots and kinds the chest lacks
        std::vector<Slot> slots(27);
        slots[0] = blocks(4, 1);
        Inventory inv;
        inv.slots[0] = blocks(4, 30);
        inv.locked[0] = true;
        inv.slots[1] = blocks(4, 20);
        inv.slots[2] = blocks(5, 20);
        inv.slots[3] = {Item::tool_new(ToolType::Axe, ToolMaterial::Iron), 1};
        // Slot 1 gives its 20 to the single block in the chest, making 21. The 30 in slot 0 match
        // too but stay because of the lock.
        EXPECT_TRUE(chest_ui::dump_matching(inv, slots));
        EXPECT_EQ(inv.slots[0], blocks(4, 30));
        EXPECT_FALSE(inv.slots[1]);
        EXPECT_EQ(inv.slots[2], blocks(5, 20));
        EXPECT_TRUE(inv.slots[3]);
        EXPECT_EQ(slots[0], blocks(4, 21));
    }
    {  // Restock takes only kinds carried; Take all takes the rest
        std::vector<Slot> slots{blocks(4, 10), mats(MaterialId::Coal, 5), blocks(9, 3)};
        Inventory inv;
        inv.slots[8] = mats(MaterialId::Coal, 1);
        // The bag carries coal, so the 5 coal join it to make 6 while both block stacks stay in
        // the chest for the next button.
        EXPECT_TRUE(chest_ui::restock(slots, inv));
        EXPECT_EQ(inv.slots[8], mats(MaterialId::Coal, 6));
        EXPECT_TRUE(slots[0] && !slots[1] && slots[2]);
        EXPECT_TRUE(chest_ui::take_all(slots, inv));
        EXPECT_TRUE(std::ranges::none_of(slots, [](const Slot& s) { return s.has_value(); }));
    }
    {  // Sort merges 30 + 40 into 64 + 6
        std::vector<Slot> slots(27);
        slots[5] = blocks(4, 30);
        slots[11] = blocks(4, 40);
        EXPECT_TRUE(chest_ui::sort_container(slots));
        // The 70 blocks are also packed to the front, away from slots 5 and 11.
        EXPECT_EQ(slots[0], blocks(4, 64));
        EXPECT_EQ(slots[1], blocks(4, 6));
        EXPECT_FALSE(slots[2]);
    }
}

}  // namespace container_cases
}  // namespace morvatel
