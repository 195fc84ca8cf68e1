/*
 * Checks how long a block takes to break and which tools can harvest it. Both tests walk a table
 * that pairs a numeric block id with a tool or a bare hand, and a failing row prints its id. Ids
 * and expected values are literals, so a change to block data or tool speeds has to be mirrored
 * here.
 */
#include <gtest/gtest.h>

#include "items/mining.hpp"

namespace morvatel::crafting {
namespace {

// The last field is fixed at 1, so rows differ only in tool type and material.
std::optional<Tool> tool(ToolType t, ToolMaterial m) { return Tool{t, m, 1}; }
constexpr std::optional<Tool> HAND = std::nullopt;

TEST(Mining, BreakTimes) {
    using enum ToolMaterial;
    struct Case {
        std::uint16_t block;
        std::optional<Tool> tool;
        std::uint32_t ticks;
    };
    // Block 1 takes 200 ticks by hand, and its pickaxe rows fit dividing that by 2, 4, 6, 8 and 9
    // with the fraction dropped: 200 / 6 gives 33 and 200 / 9 gives 22.
    const Case cases[] = {
        {1, HAND, 200},
        {1, tool(ToolType::Pickaxe, Wood), 100},
        {1, tool(ToolType::Pickaxe, Stone), 50},
        {1, tool(ToolType::Pickaxe, Iron), 33},
        {1, tool(ToolType::Pickaxe, Diamond), 25},
        {1, tool(ToolType::Pickaxe, Zedaru), 22},
        {1, tool(ToolType::Axe, Zedaru), 200},          // wrong class: hand speed
        {2, HAND, 50},
        {2, tool(ToolType::Shovel, Wood), 25},
        {23, tool(ToolType::Sword, Iron), 1},           // zero hardness still takes a tick
        {5, tool(ToolType::Pickaxe, Diamond), 10},
        {25, tool(ToolType::Pickaxe, Zedaru), 33},
        {25, HAND, 300},
        {7, tool(ToolType::Axe, Iron), 15},
        {7, tool(ToolType::Pickaxe, Iron), 90},
        {70, tool(ToolType::Pickaxe, Diamond), 20},     // tier without class
        {0, tool(ToolType::Pickaxe, Iron), 20},
        {4, HAND, 20},
        {6, HAND, 20},
        {400, tool(ToolType::Pickaxe, Iron), 20},
    };
    for (const auto& c : cases) EXPECT_EQ(break_time_ticks(c.block, c.tool), c.ticks) << c.block;
}

TEST(Mining, CanHarvest) {
    using enum ToolMaterial;
    struct Case {
        std::uint16_t block;
        std::optional<Tool> tool;
        bool ok;
    };
    // Block 18 shows that class and tier both count: a stone pickaxe is too low, and a shovel
    // fails even in zedaru.
    const Case cases[] = {
        {1, HAND, false},
        {1, tool(ToolType::Axe, Wood), false},
        {1, tool(ToolType::Pickaxe, Wood), true},
        {18, tool(ToolType::Pickaxe, Stone), false},
        {18, tool(ToolType::Pickaxe, Iron), true},
        {18, tool(ToolType::Shovel, Zedaru), false},
        {2, HAND, true},
        {7, HAND, true},
        {70, tool(ToolType::Pickaxe, Wood), false},
        {136, tool(ToolType::Pickaxe, Stone), true},
        {29, tool(ToolType::Pickaxe, Diamond), true},
        {400, HAND, true},
    };
    for (const auto& c : cases) EXPECT_EQ(can_harvest(c.block, c.tool), c.ok) << c.block;

    // Hardness 1.0 for id 400 goes with its 20 ticks in the break time table.
    EXPECT_FLOAT_EQ(block_hardness(400), 1.0f);
    EXPECT_FLOAT_EQ(block_hardness(8), 0.2f);
}

}  // namespace
}  // namespace morvatel::crafting
