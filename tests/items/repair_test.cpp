/*
 * Checks repairing a tool with materials from the bag, and editing the text on a sign. A repair
 * case fills an inventory, runs execute_repair on slot 0 and then checks the outcome, the tool's
 * durability and what is left of each material stack. view_for supplies what the panel shows, such
 * as the reason for a refusal or the line with the cost. The sign limit counts characters, while
 * the stored text is UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include "items/repair.hpp"

namespace morvatel {
namespace repair_cases {

ItemStack mats(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }
ItemStack tool(ToolType t, ToolMaterial m, std::uint16_t d) { return {Item::tool(t, m, d), 1}; }

TEST(Repair, UsesWhatTheDamageNeedsLowestSlotFirst) {
    struct Case {
        const char* name;
        ItemStack held;
        std::vector<std::pair<std::size_t, ItemStack>> material;
        repair::RepairOutcome want;
        std::uint16_t durability_after;
        std::vector<std::pair<std::size_t, std::uint8_t>> left;  // slot, count (0: empty)
    };
    // The numbers fit 50 durability per unit, with a started unit used up whole: 150 missing takes
    // 3 ingots, 10 takes 1, and 1560 takes 32 diamonds. In each outcome the first two numbers
    // equal the durability gained and the third the units taken. Shears stop at 238, although an
    // iron pickaxe reaches 250.
    const Case cases[] = {
        {"iron 100/250, 5 ingots", tool(ToolType::Pickaxe, ToolMaterial::Iron, 100),
         {{4, mats(MaterialId::IronIngot, 5)}}, {150, 150, 3}, 250, {{4, 2}}},
        {"iron 100/250, 2 ingots", tool(ToolType::Pickaxe, ToolMaterial::Iron, 100),
         {{4, mats(MaterialId::IronIngot, 2)}}, {100, 100, 2}, 200, {{4, 0}}},
        {"a part unit", tool(ToolType::Pickaxe, ToolMaterial::Iron, 240),
         {{4, mats(MaterialId::IronIngot, 3)}}, {10, 10, 1}, 250, {{4, 2}}},
        {"diamond sword takes slot 3 first", tool(ToolType::Sword, ToolMaterial::Diamond, 1),
         {{3, mats(MaterialId::Diamond, 40)}, {20, mats(MaterialId::Diamond, 24)}}, {1560, 1560, 32}, 1561,
         {{3, 8}, {20, 24}}},
        {"shears cap by their type", tool(ToolType::Shears, ToolMaterial::Iron, 200),
         {{30, mats(MaterialId::IronIngot, 1)}}, {38, 38, 1}, 238, {{30, 0}}},
    };
    for (const Case& c : cases) {
        Inventory inv;
        inv.slots[0] = c.held;
        for (const auto& [i, s] : c.material) inv.slots[i] = s;
        auto out = repair::execute_repair(inv, 0);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(*out, c.want) << c.name;
        EXPECT_EQ(inv.slots[0]->item.as_tool()->durability, c.durability_after) << c.name;
        // A stack that is used up leaves its slot without a value, which counts as 0 here.
        for (auto [i, n] : c.left) EXPECT_EQ(inv.slots[i] ? inv.slots[i]->count : 0, n) << c.name << " slot " << i;
    }
}

TEST(Repair, RefusalsChangeNothing) {
    Inventory inv;
    inv.slots[5] = mats(MaterialId::IronIngot, 5);
    inv.slots[1] = tool(ToolType::Axe, ToolMaterial::Iron, 250);
    inv.slots[2] = tool(ToolType::Axe, ToolMaterial::Wood, 3);
    inv.slots[3] = ItemStack{Item::block(1), 3};
    // This axe is worn and five ingots are at hand, so its place in slot 9 is what sets it apart
    // from a tool that can be repaired.
    inv.slots[9] = tool(ToolType::Axe, ToolMaterial::Iron, 3);
    // Copied before the attempts, so that a refusal which still took ingots or changed a tool
    // would show.
    const Inventory before = inv;
    for (std::size_t slot : {1u, 2u, 3u, 9u}) EXPECT_FALSE(repair::execute_repair(inv, slot)) << slot;
    EXPECT_EQ(inv.slots, before.slots);
    EXPECT_EQ(repair::view_for(inv, 2).blocked_reason,
              "This tool can't be repaired here (iron, diamond, or zedaru only).");
    EXPECT_EQ(repair::view_for(inv, 1).blocked_reason, "Already at full durability.");
}

TEST(Repair, ThePanelSaysFree) {
    Inventory inv;
    inv.slots[0] = tool(ToolType::Pickaxe, ToolMaterial::Iron, 100);
    inv.slots[4] = mats(MaterialId::IronIngot, 5);
    auto v = repair::view_for(inv, 0);
    EXPECT_FALSE(v.charged);
    // The same pickaxe at 100 of 250 as in the first repair case, hence 150 durability and 3
    // ingots.
    EXPECT_EQ(repair::restore_line(v), "Restore 150 durability  \u00b7  3 Iron Ingot  \u00b7  free");
}

}  // namespace repair_cases
}  // namespace morvatel

#include "items/sign_edit.hpp"

namespace morvatel {
namespace sign_cases {

TEST(SignEdit, CountsCharactersNotBytes) {
    SignData sign;
    std::string full;
    // Each é takes two bytes in UTF-8, so 119 of them and a line break are 120 characters in 239
    // bytes.
    for (int i = 0; i < 119; ++i) full += "é";
    full += "\n";
    EXPECT_TRUE(sign_ui::apply_edit(sign, full));
    EXPECT_EQ(sign_ui::char_count(sign.text), 120u);
    EXPECT_EQ(sign.text.size(), 119u * 2 + 1);
    // The call reports an edit although the stored text ends up as it was before.
    EXPECT_TRUE(sign_ui::apply_edit(sign, full + "x"));  // the 121st character is cut
    EXPECT_EQ(sign.text, full);
    EXPECT_FALSE(sign_ui::apply_edit(sign, full));  // an unchanged field stores nothing
}

}  // namespace sign_cases
}  // namespace morvatel
