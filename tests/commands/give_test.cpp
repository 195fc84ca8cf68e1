// Typed item names and /give.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "world/block.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// Sums over the whole inventory because a gift may top up one stack and continue in another slot.
// Empty slots are skipped.
std::uint32_t stone_held(const PlayerRecord& p) {
    std::uint32_t n = 0;
    for (const auto& s : p.inventory.slots)
        if (s && s->item == Item::block(1)) n += s->count;
    return n;
}

// Names are matched without regard to case, and a hyphen counts as an underscore, but a leading
// space or a registry prefix makes a name unknown.
TEST(ResolveItem, ReadsTheNameTable) {
    BlockRegistry reg;
    // The lookup result is dereferenced unchecked, so pass only names the registry holds.
    auto block = [&](std::string_view n) { return Item::block(*reg.id_of(n)); };
    struct Case {
        std::string name;
        std::optional<Item> want;  // none: unknown item
    };
    // Several rows guard against a short name swallowing a longer one: "iron" is the raw material,
    // "iron_bars" a block and "iron_pickaxe" a tool. "gem" and "orange_gem" both lead to Zedaru,
    // but "orange" alone names nothing. "campfire" gives the unlit block, and the registry's plain
    // campfire needs "campfire_lit".
    const std::vector<Case> cases = {
        {"STONE", block("rivoder:stone")},
        {"oak-log", block("rivoder:oak_log")},
        {" stone", std::nullopt},
        {"rivoder:stone", std::nullopt},
        {"iron", Item::material(MaterialId::RawIron)},
        {"iron_ingot", Item::material(MaterialId::IronIngot)},
        {"iron_pickaxe", Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 250)},
        {"iron_bars", block("rivoder:iron_bars")},
        {"orange_gem_pickaxe", Item::tool(ToolType::Pickaxe, ToolMaterial::Zedaru, 2031)},
        {"gem_hoe", Item::tool(ToolType::Hoe, ToolMaterial::Zedaru, 2031)},
        {"orange", std::nullopt},
        {"wood", std::nullopt},
        {"gem", Item::material(MaterialId::Zedaru)},
        {"cable", block("electricity:cable")},
        {"coppercable", Item::material(MaterialId::CopperCable)},
        {"campfire", block("rivoder:campfire_unlit")},
        {"campfire_lit", block("rivoder:campfire")},
        {"bow", Item::tool(ToolType::Bow, ToolMaterial::Wood, 59)},
        {"lighter", Item::tool(ToolType::FlintAndSteel, ToolMaterial::Iron, 65)},
        {"magnesiumfirestarter", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = give::resolve_item(c.name, 0);
        if (!c.want) {
            // Stops the test if an item came back, since there would be no error text to read on
            // the next line.
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "unknown item: '" + c.name +
                                       "' (try /give stone, /give wooden_pickaxe, /give bow, /give arrow, /give coal, etc.)");
            continue;
        }
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->item, *c.want);
        EXPECT_EQ(got->count, 1);
    }
    // A plan carries data of its own, so it is compared through as_plan instead of as a row in the
    // table.
    auto plan = give::resolve_item("plan", 9);
    ASSERT_TRUE(plan && plan->item.is_plan());
    EXPECT_EQ(*plan->item.as_plan(), PlanData::debug_3x3_stone());
}

// Walks the tables the command itself uses, so a new row with an unregistered block or an
// out-of-range material fails here without a new test case.
TEST(ResolveItem, EveryTableNameNamesSomethingReal) {
    BlockRegistry reg;
    for (auto [name, registry_name] : give::block_name_table()) {
        EXPECT_TRUE(reg.id_of(registry_name)) << name << " -> " << registry_name;
        auto got = give::resolve_item(name, 1);
        ASSERT_TRUE(got) << name;
        EXPECT_TRUE(got->item.is_block()) << name;
    }
    for (auto [name, material] : give::material_name_table()) {
        EXPECT_LT(static_cast<std::uint32_t>(material), MATERIAL_COUNT) << name;
        auto got = give::resolve_item(name, 1);
        ASSERT_TRUE(got) << name;
        // Where a block has the same name the block wins.
        if (got->item.is_material()) {
            // A name found in both tables resolves to a block and skips this check; the enclosing
            // condition lets such overlaps pass.
            EXPECT_EQ(got->item.material_id(), material) << name;
        }
    }
}

TEST(GiveCommand, CountsCapsAndReportsWhatWasPlaced) {
    struct Case {
        std::string line;
        std::string answer;
        std::uint32_t stone;
    };
    // 0 is a readable count that is too small, while -5 is not readable as a count at all.
    // 4294967296 is one more than 32 bits can hold and must be refused, not wrapped round to 0.
    // Stone is capped at a stack of 64 and the answer says so; a pickaxe comes singly even when 5
    // are asked for. The answer repeats the name as typed, capital included.
    const std::vector<Case> cases = {
        {"/give stone 64", "Gave 64 × stone", 64},
        {"/give stone 100", "Gave 64 × stone (capped from 100)", 64},
        {"/give stone +5", "Gave 5 × stone", 5},
        {"/give Dirt", "Gave 1 × Dirt", 0},
        {"/give stone 0", "count must be ≥ 1", 0},
        {"/give stone -5", "can't parse '-5' as a count", 0},
        {"/give stone 4294967296", "can't parse '4294967296' as a count", 0},
        {"/give", "usage: /give <item> [count]", 0},
        {"/give wooden_pickaxe 5", "Gave 1 × wooden_pickaxe", 0},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.run(c.line);
        EXPECT_EQ(f.last(), c.answer) << c.line;
        // Errors and successes alike take exactly one chat line.
        EXPECT_EQ(f.answer().size(), 1u);
        EXPECT_EQ(stone_held(f.player), c.stone) << c.line;
    }
}

// Of the 40 stone asked for, 30 fit on top of the 34 in slot 0 and make a full stack of 64. The
// other 10 have no room, so the command reports an error, yet the world was changed and must be
// marked.
TEST(GiveCommand, APartlyPlacedGiftStillMarksTheWorld) {
    CommandFixture f;
    // Room for 30 stone: one slot with 34, every other slot full of dirt.
    for (auto& s : f.player.inventory.slots) s = ItemStack{Item::block(2), 64};
    f.player.inventory.slots[0] = ItemStack{Item::block(1), 34};
    EXPECT_TRUE(test::is_error(f.run("/give stone 40")));
    EXPECT_EQ(f.last(), "inventory full");
    EXPECT_EQ(stone_held(f.player), 64u);
    EXPECT_TRUE(f.cheats_used && f.lost_pure_survival);

    // Now no slot has room for stone. The error is the same, but nothing was placed, so the marks
    // are not set for this run.
    f.player.inventory.slots[0] = ItemStack{Item::block(2), 64};
    EXPECT_TRUE(test::is_error(f.run("/give stone 1")));
    EXPECT_FALSE(f.cheats_used || f.lost_pure_survival);
}

}  // namespace
}  // namespace morvatel::commands
