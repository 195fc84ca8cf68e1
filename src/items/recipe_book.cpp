/*
 * Decides which catalogue cards are listed and applies the book's requested action to the UI
 * state. Lists hold card indices, which serve as keys into both the cards and their lowered
 * titles. Selecting a tab drops the uses filter, after which the tab and the search text decide
 * the list again.
 */
#include "items/recipe_book.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "items/crafting_ui.hpp"

namespace morvatel::recipe_book_ui {

using crafting_catalogue::RecipeCategory;

// Positions past the end fall on the last tab, Transport.
crafting_catalogue::RecipeCategory tab_category(std::size_t position) {
    static constexpr std::array<RecipeCategory, TAB_COUNT> TABS = {
        RecipeCategory::Tools,      RecipeCategory::Combat, RecipeCategory::Building,  RecipeCategory::Stations,
        RecipeCategory::Decoration, RecipeCategory::Food,   RecipeCategory::Materials, RecipeCategory::Transport};
    return TABS[std::min(position, TAB_COUNT - 1)];
}

std::string_view tab_label(std::size_t position) { return crafting_catalogue::category_label(tab_category(position)); }

std::string normalise_query(std::string_view text) {
    // The character functions are undefined for most negative char values, hence the unsigned char
    // casts.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::uint32_t> visible_indices(std::size_t tab, std::string_view search,
                                           const std::optional<std::vector<std::uint32_t>>& uses) {
    const auto& cards = crafting_catalogue::catalogue();
    const auto& titles = crafting_catalogue::lowered_titles();
    const std::string query = normalise_query(search);
    auto matches = [&](std::uint32_t i) { return query.empty() || titles[i].find(query) != std::string::npos; };
    std::vector<std::uint32_t> out;
    // A uses list overrides the tab, but the search still narrows it. Indices past the catalogue
    // are dropped before titles is read.
    if (uses) {
        for (auto i : *uses)
            if (i < cards.size() && matches(i)) out.push_back(i);
        return out;
    }
    const RecipeCategory want = tab_category(tab);
    // A non-empty search looks through all tabs; the tab counts only while the query is empty.
    for (std::uint32_t i = 0; i < cards.size(); ++i)
        if (query.empty() ? cards[i].category == want : matches(i)) out.push_back(i);
    return out;
}

void apply_book_action(CraftingUi& ui, const RecipeBookAction& action) {
    using K = RecipeBookAction::Kind;
    switch (action.kind) {
    case K::None: break;
    case K::Close: ui.book_open = false; break;
    case K::SelectTab:
        // Clamped before narrowing: 4294967296 would otherwise wrap to tab 0 instead of giving the
        // last tab.
        ui.book_category = static_cast<std::uint32_t>(std::min<std::uint64_t>(action.value, TAB_COUNT - 1));
        ui.book_row = 0;
        ui.uses_filter.reset();
        break;
    case K::ShowHowToPlace:
        // An index outside the catalogue changes nothing, so the book stays open.
        if (action.value < crafting_catalogue::catalogue().size()) {
            ui.guide_trail = {static_cast<std::uint32_t>(action.value)};
            ui.book_open = false;
        }
        break;
    }
}

}  // namespace morvatel::recipe_book_ui
