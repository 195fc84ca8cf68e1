// The crafting grid's recipes and the matcher that recognises them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "world/item.hpp"

namespace morvatel::crafting {

// What the matcher sees of one grid cell; tools, plans and armour read as empty.
struct CraftSlot {
    enum class Kind : std::uint8_t { Empty, Block, Material };
    Kind kind = Kind::Empty;
    std::uint16_t id = 0;  // block id, or material index

    static CraftSlot empty() { return {}; }
    static CraftSlot block(std::uint16_t id) { return {Kind::Block, id}; }
    static CraftSlot material(MaterialId m) { return {Kind::Material, static_cast<std::uint16_t>(m)}; }
    static CraftSlot of(const Slot& stack);
    bool is_empty() const { return kind == Kind::Empty; }
    bool operator==(const CraftSlot&) const = default;
};

using Grid = std::array<CraftSlot, 9>;  // row-major, top row first
using Row = std::array<CraftSlot, 3>;

std::optional<ItemStack> match_recipe(const Grid& grid);

// The smallest box holding every non-empty cell; none for an empty grid.
struct Box {
    int top = 0, left = 0, height = 0, width = 0;
};
std::optional<Box> bounding_box(const Grid& g);
// Only the families (tools, armour, dyes, dyed goods, salting, fence posts).
std::optional<ItemStack> match_family(const Grid& grid);

// The row holds the same three values as the set, in any order.
bool row_matches_set(const Row& row, const Row& set);
// The two cells are the pair in either order.
bool pair_matches_unordered(const std::array<CraftSlot, 2>& pair, CraftSlot a, CraftSlot b);

// One cell of a recipe: an ingredient, a class of ingredients, or empty.
struct Ingredient {
    enum class Kind : std::uint8_t { Empty, Exact, AnyPlanks, AnyLog };
    Kind kind = Kind::Empty;
    CraftSlot exact;
    bool accepts(CraftSlot cell) const;
};

struct Recipe {
    std::uint8_t height = 1, width = 1;
    std::array<Ingredient, 9> cells{};  // row-major within the box, stride = width
    ItemStack result;
    bool mirror = false;     // also matches its left-right mirror image
    bool any_order = false;  // a one-row recipe whose cells may stand in any order
};

// Every recipe, in matching order.
const std::vector<Recipe>& recipes();
// Whether one recipe matches the grid (the box is found as the matcher does).
bool recipe_matches(const Recipe& recipe, const Grid& grid);

}  // namespace morvatel::crafting
