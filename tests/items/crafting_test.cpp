/*
 * Tests the recipe matcher on 3 by 3 grids. Small helpers build grid cells from block names and
 * materials and place a pattern at a chosen offset; match_recipe then has to return the expected
 * stack or nothing. One test sweeps the whole recipe table to show that recipes do not overlap,
 * and the others fix single rules such as mirroring, row order and mixed planks.
 */
#include <gtest/gtest.h>

#include "items/crafting.hpp"
#include "world/block.hpp"

namespace morvatel::crafting {
namespace {

const BlockRegistry& reg() {
    static const BlockRegistry r;
    return r;
}
// Names must exist in the registry, because the id is dereferenced without a fallback.
CraftSlot B(const char* name) { return CraftSlot::block(*reg().id_of(std::string("rivoder:") + name)); }
CraftSlot M(MaterialId m) { return CraftSlot::material(m); }
const CraftSlot E = CraftSlot::empty();

ItemStack block_stack(const char* name, std::uint8_t n) { return {Item::block(B(name).id), n}; }
ItemStack mat_stack(MaterialId m, std::uint8_t n) { return {Item::material(m), n}; }

// A grid with the given rows of the box placed at (top, left).
Grid place(const std::vector<std::vector<CraftSlot>>& rows, int top, int left) {
    // Cells not covered by the rows stay empty. Row and column become one index: a single cell
    // placed at top 2, left 1 lands in cell 2 * 3 + 1 = 7. Callers must keep the pattern inside
    // the grid, since the index is not checked.
    Grid g{};
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            g[static_cast<std::size_t>((top + static_cast<int>(y)) * 3 + left + static_cast<int>(x))] = rows[y][x];
    return g;
}

// One member of a class per cell, varied by `pick` so mixed grids are covered.
CraftSlot representative(const Ingredient& ing, std::size_t pick) {
    static const std::vector<CraftSlot> planks = {B("oak_planks"),    B("birch_planks"),  B("spruce_planks"),
                                                  B("jungle_planks"), B("acacia_planks"), B("dark_oak_planks"),
                                                  B("rubber_planks")};
    static const std::vector<CraftSlot> logs = {B("oak_log"), M(MaterialId::GreenLog), M(MaterialId::SeasonedLog),
                                                M(MaterialId::KilnDriedLog)};
    // The class kinds wrap the pick with a modulo, so any pick value is valid for both lists; an
    // exact ingredient ignores it.
    switch (ing.kind) {
        case Ingredient::Kind::Empty: return E;
        case Ingredient::Kind::Exact: return ing.exact;
        case Ingredient::Kind::AnyPlanks: return planks[pick % planks.size()];
        case Ingredient::Kind::AnyLog: return logs[pick % logs.size()];
    }
    // Not reached for the four kinds above; it gives the function a value on every path.
    return E;
}

// Builds each recipe from sample items, places it at every offset where it fits, and asks for its
// own result. Counting matches over the whole table as well shows that the answer does not depend
// on the order of the recipes.
TEST(RecipeMatcher, EveryRecipeMatchesOnlyItselfAtEveryPosition) {
    const auto& all = recipes();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Recipe& r = all[i];
        // Seven passes, one per plank kind, take every plank cell through the whole list. The four
        // logs repeat from the fifth pass on.
        for (std::size_t pick = 0; pick < 7; ++pick) {
            std::vector<std::vector<CraftSlot>> rows(r.height, std::vector<CraftSlot>(r.width));
            // Adding x + y to the pick gives neighbouring class cells different members, so mixed
            // grids are tested and not just uniform ones.
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                        representative(r.cells[static_cast<std::size_t>(y * r.width + x)], pick + static_cast<std::size_t>(x + y));
            // A 2 by 2 recipe gets offsets 0 and 1 each way, four positions in all; a 3 by 3
            // recipe gets one.
            for (int top = 0; top + r.height <= 3; ++top)
                for (int left = 0; left + r.width <= 3; ++left) {
                    Grid g = place(rows, top, left);
                    auto got = match_recipe(g);
                    ASSERT_TRUE(got.has_value()) << "recipe " << i;
                    EXPECT_EQ(*got, r.result) << "recipe " << i;
                    int matching = 0;
                    for (const Recipe& other : all) matching += recipe_matches(other, g);
                    // Two matching recipes would make the result depend on which one is found
                    // first.
                    EXPECT_EQ(matching, 1) << "recipe " << i;
                }
        }
    }
}

TEST(RecipeMatcher, EmptyAndUnusableGrids) {
    EXPECT_EQ(match_recipe(Grid{}), std::nullopt);
    // Tools, plans and armour read as empty cells.
    Slot pick = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
    Slot plan = ItemStack{Item::plan({}), 1};
    EXPECT_TRUE(CraftSlot::of(pick).is_empty());
    EXPECT_TRUE(CraftSlot::of(plan).is_empty());
    EXPECT_TRUE(CraftSlot::of(std::nullopt).is_empty());
    // The stack size is dropped, so 64 wheat compare equal to one.
    EXPECT_EQ(CraftSlot::of(ItemStack{Item::material(MaterialId::Wheat), 64}), M(MaterialId::Wheat));
}

TEST(RecipeMatcher, EdgeCases) {
    const auto planks4 = block_stack("oak_planks", 4);
    struct Case {
        const char* what;
        Grid grid;
        std::optional<ItemStack> want;
    };
    const auto P = B("oak_planks");
    const auto S = B("stone");
    // Position in the grid is free, but the pattern must fill it alone: a stray stick spoils the
    // log recipe. A left-right mirror is accepted for stairs, an upside-down one is not, and
    // copper over tin differs from tin over copper. Birch planks and rubber logs fail where oak
    // works, so those recipes do not accept every wood.
    const std::vector<Case> cases = {
        {"oak log anywhere", place({{B("oak_log")}}, 2, 1), planks4},
        {"green log", place({{M(MaterialId::GreenLog)}}, 0, 2), planks4},
        {"kiln dried log", place({{M(MaterialId::KilnDriedLog)}}, 1, 1), planks4},
        {"rubber log", place({{B("rubber_log")}}, 1, 1), std::nullopt},
        {"stray stick beside a log", place({{B("oak_log"), M(MaterialId::Stick)}}, 0, 0), std::nullopt},
        {"table in lower right", place({{P, P}, {P, P}}, 1, 1), block_stack("crafting_table", 1)},
        {"planks side by side", place({{P, P}}, 0, 0), std::nullopt},
        {"planks stacked", place({{P}, {P}}, 1, 2), mat_stack(MaterialId::Stick, 4)},
        {"birch planks make no sticks", place({{B("birch_planks")}, {B("birch_planks")}}, 0, 0), std::nullopt},
        {"copper over tin", place({{M(MaterialId::CopperIngot)}, {M(MaterialId::TinIngot)}}, 0, 0),
         mat_stack(MaterialId::BronzeIngot, 1)},
        {"tin over copper", place({{M(MaterialId::TinIngot)}, {M(MaterialId::CopperIngot)}}, 0, 0), std::nullopt},
        {"stairs", place({{S, E, E}, {S, S, E}, {S, S, S}}, 0, 0), block_stack("stone_stairs", 4)},
        {"mirrored stairs", place({{E, E, S}, {E, S, S}, {S, S, S}}, 0, 0), block_stack("stone_stairs", 4)},
        {"upside-down stairs", place({{S, S, S}, {S, S, E}, {S, E, E}}, 0, 0), std::nullopt},
        {"black powder in a column",
         place({{M(MaterialId::Sulphur)}, {M(MaterialId::Coal)}, {M(MaterialId::Saltpetre)}}, 0, 0), std::nullopt},
        {"iron block breaks into raw iron", place({{B("iron_block")}}, 0, 0), mat_stack(MaterialId::RawIron, 9)},
        {"salt block unpacks", place({{B("salt_block")}}, 2, 2), mat_stack(MaterialId::Salt, 9)},
        {"oak sign", place({{P, P, P}, {P, P, P}, {E, M(MaterialId::Stick), E}}, 0, 0), block_stack("oak_sign", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(match_recipe(c.grid), c.want) << c.what;
}

TEST(RecipeMatcher, AnyOrderRowsAndMixedPlanks) {
    // These three items match in any order within a row, whereas the column in the table above
    // does not match.
    const CraftSlot three[] = {M(MaterialId::Sulphur), M(MaterialId::Coal), M(MaterialId::Saltpetre)};
    int perm[] = {0, 1, 2};
    // Starting from sorted indices, next_permutation visits all six orders. The do-while form also
    // tests the first one.
    do {
        Grid g = place({{three[perm[0]], three[perm[1]], three[perm[2]]}}, 1, 0);
        EXPECT_EQ(match_recipe(g), mat_stack(MaterialId::BlackPowder, 3));
    } while (std::next_permutation(std::begin(perm), std::end(perm)));
    EXPECT_EQ(match_recipe(place({{M(MaterialId::Magnesium), M(MaterialId::Stick)}}, 2, 1)),
              mat_stack(MaterialId::Sparkler, 1));

    // A ring of seven oak and one birch planks: class recipes take it, oak-only ones do not.
    const auto P = B("oak_planks");
    const auto W = B("birch_planks");
    // The birch plank sits right of the centre. The chest, bounty board and blasting keg accept
    // the mixed ring; iron or diamond in the centre gives nothing.
    auto ring = [&](CraftSlot centre) { return place({{P, P, P}, {P, centre, W}, {P, P, P}}, 0, 0); };
    EXPECT_EQ(match_recipe(ring(E)), block_stack("chest", 1));
    EXPECT_EQ(match_recipe(ring(M(MaterialId::PapyrusSheet))), mat_stack(MaterialId::BountyBoardItem, 1));
    EXPECT_EQ(match_recipe(ring(M(MaterialId::BlackPowder))), block_stack("blasting_keg", 1));
    EXPECT_EQ(match_recipe(ring(M(MaterialId::IronIngot))), std::nullopt);
    EXPECT_EQ(match_recipe(ring(M(MaterialId::Diamond))), std::nullopt);

    // Position is ignored but the number of items is not: two coal do not match a set with one.
    EXPECT_TRUE(row_matches_set({E, M(MaterialId::Coal), E}, {E, E, M(MaterialId::Coal)}));
    EXPECT_FALSE(row_matches_set({M(MaterialId::Coal), M(MaterialId::Coal), E}, {M(MaterialId::Coal), E, E}));
}

}  // namespace
}  // namespace morvatel::crafting
