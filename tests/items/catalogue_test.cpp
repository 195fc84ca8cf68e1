/*
 * Pins the recipe catalogue: its order, its example grids, the lookups by output and by use, the
 * check against a player's bag, and the hint text. Cards are addressed by index throughout, so
 * adding or moving a card shifts the numbers in several tests at once. The examples are run
 * through the real recipe matcher, which ties the cards to the recipes they describe.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "items/crafting_catalogue.hpp"
#include "world/block.hpp"

namespace morvatel::catalogue_test {
using namespace crafting_catalogue;
namespace {

using MI = MaterialId;

const BlockRegistry& reg() {
    static const BlockRegistry r;
    return r;
}
// The name must be registered, because the lookup result is dereferenced directly.
Item blk(const char* name) { return Item::block(*reg().id_of(std::string("rivoder:") + name)); }

TEST(RecipeCatalogue, OrderTitlesAndTabCounts) {
    const auto& cards = catalogue();
    ASSERT_EQ(cards.size(), 293u);
    EXPECT_EQ(cards[0].title, "Wooden Sword");
    EXPECT_EQ(cards[47].title, "White Banner");
    EXPECT_EQ(cards[126].title, "Magenta Kite");
    EXPECT_EQ(cards[191].output.item, blk("wallpaper_brown"));
    EXPECT_EQ(cards[292].title, "Dark Oak Fence Post");
    std::array<int, CATEGORY_COUNT> per_tab{};
    std::set<std::string> titles;
    int described = 0;
    for (const auto& c : cards) {
        ++per_tab[static_cast<std::size_t>(c.category)];
        titles.insert(c.title);
        described += c.description.has_value();
    }
    // The tab counts add up to the 293 cards checked above, so a card moved between tabs changes
    // two of them.
    EXPECT_EQ(per_tab, (std::array<int, CATEGORY_COUNT>{27, 31, 41, 100, 17, 42, 31, 4}));
    // A set drops duplicates, so equal sizes mean that no two cards share a title.
    EXPECT_EQ(titles.size(), cards.size());
    EXPECT_EQ(described, 7);
    EXPECT_EQ(cards[25].ingredients.size(), 2u);
    // Cell 4 is the centre of the 3 by 3 grid.
    EXPECT_TRUE(cards[25].example[4].is_empty());
    EXPECT_EQ(cards[26].ingredients.size(), 3u);
}

TEST(RecipeCatalogue, EveryExampleCraftsItsOutputAndHoldsExactlyItsIngredients) {
    const auto& cards = catalogue();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto& c = cards[i];
        auto got = crafting::match_recipe(c.example);
        ASSERT_TRUE(got.has_value()) << i << " " << c.title;
        EXPECT_EQ(*got, c.output) << i << " " << c.title;
        unsigned cells = 0, wanted = 0;
        for (const auto& cell : c.example) cells += !cell.is_empty();
        for (const auto& ing : c.ingredients) wanted += ing.count;
        // An example holds one item per cell, so its filled cells must equal the sum of the
        // ingredient counts.
        EXPECT_EQ(cells, wanted) << c.title;
    }
}

TEST(RecipeCatalogue, LookupsByOutputAndByUse) {
    EXPECT_EQ(recipe_index_for_output(Item::material(MI::RawIron)), 135u);
    EXPECT_EQ(recipe_index_for_output(Item::material(MI::Coal)), 133u);
    EXPECT_EQ(recipe_index_for_output(blk("oak_planks")), 194u);
    EXPECT_EQ(recipe_index_for_output(Item::material(MI::String)), 215u);
    EXPECT_EQ(recipe_index_for_output(Item::material(MI::OrangeDye)), 167u);
    EXPECT_EQ(recipe_index_for_output(Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 3)), 12u);
    EXPECT_EQ(recipe_index_for_output(Item::armour(ArmourSlot::Helmet, ArmourMaterial::Iron, 110)), std::nullopt);

    EXPECT_EQ(recipes_using(blk("birch_log")), (std::vector<std::uint32_t>{127}));
    // Card 194 accepts any log, yet the birch log above leads just to its own card 127, so birch
    // is not part of that class.
    EXPECT_EQ(recipes_using(blk("oak_log")), (std::vector<std::uint32_t>{194}));
    EXPECT_EQ(recipes_using(Item::material(MI::GreenLog)), (std::vector<std::uint32_t>{274}));
    EXPECT_EQ(recipes_using(blk("chest")), (std::vector<std::uint32_t>{204, 205, 206, 207, 281}));
    EXPECT_EQ(recipes_using(Item::material(MI::WoodCart)), (std::vector<std::uint32_t>{236}));
    EXPECT_TRUE(recipes_using(Item::tool_new(ToolType::Axe, ToolMaterial::Wood)).empty());
}

TEST(RecipeCatalogue, CanCraftCountsTheWholeBagByRule) {
    const auto& cards = catalogue();
    struct Case {
        const char* what;
        std::size_t card;
        std::vector<std::pair<std::size_t, ItemStack>> bag;
        bool want;
    };
    // Each bag entry pairs a slot index with a stack. Card 203 needs eight planks of any kind: 5
    // birch and 3 spruce pass, 7 birch fail. Card 225 finds its three planks as 2 and 1 in
    // separate slots. Card 233 refuses birch even though there are eight of them.
    const std::vector<Case> cases = {
        {"empty bag", 194, {}, false},
        {"seasoned log", 194, {{20, {Item::material(MI::SeasonedLog), 1}}}, true},
        {"oak log", 194, {{3, {blk("oak_log"), 1}}}, true},
        {"birch logs only", 194, {{3, {blk("birch_log"), 10}}}, false},
        {"paper and planks spread", 225,
         {{0, {Item::material(MI::PapyrusSheet), 1}}, {4, {blk("oak_planks"), 2}}, {30, {blk("oak_planks"), 1}}}, true},
        {"birch planks chest", 203, {{0, {blk("birch_planks"), 5}}, {9, {blk("spruce_planks"), 3}}}, true},
        {"seven planks", 203, {{0, {blk("birch_planks"), 7}}}, false},
        {"birch vendor block", 233, {{0, {blk("birch_planks"), 8}}, {1, {Item::material(MI::IronIngot), 1}}}, false},
    };
    for (const auto& c : cases) {
        Inventory inv;
        for (const auto& [slot, stack] : c.bag) inv.slots[slot] = stack;
        // Slot 0 holds part of what two of the passing cases need, so skipping locked slots would
        // fail them.
        inv.locked[0] = true;  // locks never hide a stack
        EXPECT_EQ(can_craft(inv, cards[c.card]), c.want) << c.what;
    }
}

TEST(RecipeCatalogue, IngredientHintNamesEachIngredient) {
    const auto& cards = catalogue();
    EXPECT_EQ(ingredient_hint_text(cards[198]), "1× Coal · 1× Stick");
    EXPECT_EQ(ingredient_hint_text(cards[194]), "1× Any Log");
    // Eight plank cells collapse into one entry with a count.
    EXPECT_EQ(ingredient_hint_text(cards[203]), "8× Any Plank");
}

}  // namespace
}  // namespace morvatel::catalogue_test
