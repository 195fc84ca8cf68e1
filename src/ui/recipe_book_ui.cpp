/*
 * Paints the whole book from the player's crafting state each frame and reports what was clicked.
 * The search box is handled before the cards are filtered, so typing changes the list in the same
 * frame. A chosen tab or card is only reported: the category and the selected row are read here
 * but never written. The filter yields catalogue indices, while the selected row is a position
 * within that filtered list, and the two must not be swapped.
 */
#include "ui/recipe_book_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::recipe_book_ui {
namespace {

ImU32 book_rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

}  // namespace

// Starts from a default action, and each click assigns over it, so the last widget drawn wins: a
// card over a tab, a tab over Back. The player number goes into the ids so that books open for
// several players stay apart.
RecipeBookAction draw_recipe_book(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, CraftingUi& ui,
                                  const Inventory& inv) {
    using A = RecipeBookAction::Kind;
    ui::set_gui(&gui);
    RecipeBookAction action;
    float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float vx = static_cast<float>(vp.x) / p, vy = static_cast<float>(vp.y) / p;
    const float vw = static_cast<float>(vp.width) / p, vh = static_cast<float>(vp.height) / p;
    // The background draw list lies behind all windows, so this darkens the view without covering
    // the book.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(vx, vy), ImVec2(vx + vw, vy + vh), book_rgb(0, 0, 0, 220));
    // Leaves 20 free on each side up to a cap: a view of 500 gives a book of 460, one of 1280
    // gives 560.
    const float w = std::min(vw - 40, 560.0f);
    ImGui::SetNextWindowPos(ImVec2(vx + (vw - w) / 2, vy + 24), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, 0), ImGuiCond_Always);
    ImGui::Begin(fmt::format("##recipe_book_{}", player).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground);
    // Header.
    ui::text("📖 Recipe Book", 22, {220, 200, 120});
    ImGui::SameLine();
    if (ui::button(fmt::format("← Back##bookback{}", player), {14, false, {200, 200, 200}, {40, 30, 30}, 0, {}, 6}))
        action = {A::Close, 0};
    ui::space(6);
    // Search.
    ui::text("🔍", 15, {200, 200, 200});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(w - 150, 40.0f));
    // The focus request applies to the next widget, so it has to stand directly before the search
    // field. Clearing the flag makes it a single request; otherwise the field would seize the
    // keyboard every frame.
    if (ui.book_focus_search) {
        ImGui::SetKeyboardFocusHere();
        ui.book_focus_search = false;
    }
    ImGui::InputTextWithHint(fmt::format("##search{}", player).c_str(), "Search recipes…", &ui.search);
    if (!ui.search.empty()) {
        ImGui::SameLine();
        if (ui::button(fmt::format("✕##clear{}", player), {})) ui.search.clear();
        ui::hover_text("Clear search");
    }
    ui::space(6);
    // Tabs.
    const bool searching = !normalise_query(ui.search).empty();
    for (std::size_t t = 0; t < TAB_COUNT; ++t) {
        // While a search is running no tab is lit. A stored category above 7 lights tab 7.
        bool active = !searching && t == std::min<std::size_t>(ui.book_category, 7);
        ui::ButtonLook look{13, false, active ? ui::Rgb{220, 200, 120} : ui::Rgb{170, 170, 180},
                            active ? ui::Rgb{70, 62, 38} : ui::Rgb{30, 32, 40}, 0, {}, 5};
        std::string label = fmt::format("{}##tab{}_{}", tab_label(t), player, t);
        // Measures the visible label without its "##" id part, plus 16 for the button's sides. It
        // must come before the button, and the first tab has nothing to stand beside.
        if (t > 0) ui::same_line_or_wrap(ui::text_width(tab_label(t), 13) + 16);
        // Clearing the search already affects the card list below in this frame, but the list
        // still uses the old category until the caller has acted on the action.
        if (ui::button(label, look)) {
            ui.search.clear();
            action = {A::SelectTab, t};
        }
    }
    ui::space(8);
    ImGui::Separator();
    // Cards.
    const auto visible = visible_indices(ui.book_category, ui.search, ui.uses_filter);
    // The empty case is split off because size() - 1 would wrap around. Row 9 in a list of four is
    // held to 3.
    const std::size_t shown = visible.empty() ? 0 : std::min<std::size_t>(ui.book_row, visible.size() - 1);
    const auto& cards = crafting_catalogue::catalogue();
    // The 220 is kept for the header, search, tabs and footer; a small view still gets a list 60
    // high. EndChild must follow whatever BeginChild returns.
    ImGui::BeginChild(fmt::format("##book_list{}", player).c_str(), ImVec2(0, std::max(vh - 220, 60.0f)));
    if (visible.empty()) {
        ui::space(12);
        ui::text(searching ? "No recipes match your search." : "No recipes in this category yet.", 13, {120, 120, 130});
    }
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const auto& card = cards[visible[i]];
        const bool craftable = crafting_catalogue::can_craft(inv, card);
        // The second test leaves every card unmarked while the selected row lies past the end of
        // the list.
        const bool highlighted = i == shown && ui.book_row < visible.size();
        const float h = card.description ? 44.0f : 30.0f;
        // The corners are taken before the button, which moves the cursor on. The button claims
        // the row and its clicks, and the card is then painted by hand over the same rectangle.
        ImVec2 lo = ImGui::GetCursorScreenPos();
        float row_w = ImGui::GetContentRegionAvail().x;
        ImVec2 hi(lo.x + row_w, lo.y + h);
        // The id uses the catalogue index, so a card keeps its identity when the filter moves it
        // to another position.
        bool clicked = ImGui::InvisibleButton(fmt::format("card{}_{}", player, visible[i]).c_str(), ImVec2(row_w, h));
        bool hovered = ImGui::IsItemHovered();
        if (highlighted) ImGui::SetScrollHereY();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(lo, hi, highlighted || hovered ? book_rgb(44, 48, 60) : book_rgb(26, 28, 36, 230), 4);
        if (highlighted) dl->AddRect(lo, hi, book_rgb(255, 210, 80), 4, 0, 2);
        ImU32 title_colour = craftable ? book_rgb(184, 232, 184) : book_rgb(120, 120, 130);
        // The result's picture leads the card; the words start after it.
        static const BlockRegistry pictures;
        // A plain card of 30 gets a picture of 22. One with a description is 44 high and stops at
        // 26, which puts the picture 9 below its top.
        const float icon = std::min(h - 8, 26.0f);
        item_slot::paint_icon(dl, ImVec2(lo.x + 8, lo.y + (h - icon) / 2), ImVec2(lo.x + 8 + icon, lo.y + (h + icon) / 2),
                              card.output, pictures, &gui, 11);
        // From here lo.x is the picture's right edge and no longer the card's corner; lo.y and hi
        // still bound the card.
        lo.x += icon + 8;
        std::string hint = crafting_catalogue::ingredient_hint_text(card);
        // Measured without a wrap limit so that the hint can end 10 before the card's right edge.
        ImVec2 hint_size = ImGui::GetFont()->CalcTextSizeA(11, 1e9f, 0, hint.c_str());
        if (card.description) {
            dl->AddText(nullptr, 14, ImVec2(lo.x + 10, lo.y + 8), title_colour, card.title.c_str());
            dl->AddText(nullptr, 11, ImVec2(hi.x - 10 - hint_size.x, lo.y + 8), book_rgb(120, 122, 132), hint.c_str());
            // A view need not end in a null character, so the end is passed explicitly.
            std::string_view d = *card.description;
            dl->AddText(nullptr, 10.5f, ImVec2(lo.x + 10, hi.y - 8 - 10.5f), book_rgb(150, 190, 210), d.data(),
                        d.data() + d.size());
        } else {
            dl->AddText(nullptr, 14, ImVec2(lo.x + 10, lo.y + (h - 14) / 2), title_colour, card.title.c_str());
            dl->AddText(nullptr, 11, ImVec2(hi.x - 10 - hint_size.x, lo.y + (h - hint_size.y) / 2),
                        book_rgb(120, 122, 132), hint.c_str());
        }
        if (clicked) action = {A::ShowHowToPlace, visible[i]};
    }
    ImGui::EndChild();
    ui::space(6);
    ImGui::Separator();
    ui::text(ui.pad_focus
                 ? "D-pad Move · A Show how to place · LB/RB Tabs · B/Y Back   (green = you have the materials)"
                 : "Click a recipe to see how to place it · Esc to go back   (green = you have the materials)",
             11, {110, 110, 120});
    ImGui::End();
    return action;
}

}  // namespace morvatel::recipe_book_ui
