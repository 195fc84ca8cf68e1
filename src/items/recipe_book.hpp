// The recipe book's list logic: which cards a tab, a search or a uses list
// shows, and what a frame of the book asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/crafting_catalogue.hpp"

namespace morvatel {
struct CraftingUi;
}

namespace morvatel::recipe_book_ui {

inline constexpr std::size_t TAB_COUNT = 8;
// The tab at a position ("Stations" is fourth although its category is not).
crafting_catalogue::RecipeCategory tab_category(std::size_t position);
std::string_view tab_label(std::size_t position);

// The search text as the filter reads it: trimmed and lower-cased.
std::string normalise_query(std::string_view text);

std::vector<std::uint32_t> visible_indices(std::size_t tab, std::string_view search,
                                           const std::optional<std::vector<std::uint32_t>>& uses);

struct RecipeBookAction {
    enum class Kind : std::uint8_t { None, Close, SelectTab, ShowHowToPlace };
    Kind kind = Kind::None;
    std::uint64_t value = 0;
};

// Carried out once every panel is drawn.
void apply_book_action(CraftingUi& ui, const RecipeBookAction& action);

}  // namespace morvatel::recipe_book_ui
