// The recipe book's cards: what can be crafted, with counts, an example
// placement and a tab. Read-only, built on first use; the grid matcher alone
// decides what a grid makes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "items/crafting.hpp"
#include "items/inventory.hpp"

namespace morvatel::crafting_catalogue {

enum class IngredientRule : std::uint8_t { AnyLog = 0, AnyPlank = 1, AnyPaper = 2, Exact = 255 };

enum class RecipeCategory : std::uint8_t { Tools, Combat, Building, Decoration, Food, Materials, Stations, Transport };
inline constexpr std::size_t CATEGORY_COUNT = 8;
std::string_view category_label(RecipeCategory c);

struct RecipeIngredient {
    Item item;
    IngredientRule rule = IngredientRule::Exact;
    std::uint8_t count = 1;
};

struct RecipeCard {
    std::string title;
    std::vector<RecipeIngredient> ingredients;
    ItemStack output;
    std::optional<std::string_view> description;
    crafting::Grid example{};
    RecipeCategory category = RecipeCategory::Materials;
};

RecipeCard card(std::string_view title, ItemStack output, std::vector<RecipeIngredient> ingredients,
                const crafting::Grid& example, RecipeCategory category);

// Every card, by index.
const std::vector<RecipeCard>& catalogue();
// The card titles lower-cased once, for searching.
const std::vector<std::string>& lowered_titles();

std::optional<std::size_t> recipe_index_for_output(const Item& item);
std::vector<std::uint32_t> recipes_using(const Item& item);
bool ingredient_matches(const RecipeIngredient& ing, const Item& item);
bool can_craft(const Inventory& inv, const RecipeCard& card);

// "1× Coal", "1× Any Log": one entry per ingredient.
std::vector<std::string> ingredient_hint(const RecipeCard& card);
std::string ingredient_hint_text(const RecipeCard& card);

}  // namespace morvatel::crafting_catalogue
