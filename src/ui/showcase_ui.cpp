/*
 * Draws a full-screen farewell: a filled backdrop, a transparent window over it, the spaced title
 * and then one centred line per entry from exit_lines. The text and the top margin come from two
 * functions that make no drawing calls.
 */
#include "ui/showcase_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/text.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::showcase_ui {

// A label of nothing but spaces counts as missing and the image_ref stands in; other labels are
// shown untrimmed.
std::vector<std::string> exit_lines(const std::vector<BasketItem>& basket) {
    if (basket.empty()) return {"Thanks for visiting the gallery."};
    std::vector<std::string> out = {fmt::format("You saved {} piece(s):", basket.size())};
    for (const BasketItem& item : basket)
        out.push_back(fmt::format("• {}", trim(item.label).empty() ? item.image_ref : item.label));
    return out;
}

// Never less than 20, and rounded to 1/32 of a point: a height of 300 gives 20, and 721.3 gives
// 220.65625.
float top_space(float available_height) {
    return std::round(std::max(available_height / 2 - 140, 20.0f) * 32) / 32;
}

void draw_exit_screen(GuiIntegration& gui, const std::vector<BasketItem>& basket, float width, float height) {
    ui::set_gui(&gui);
    // The background list lies behind all windows, so the window itself must stay transparent.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(13, 18, 32, 255));
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0);
    if (ImGui::Begin("##showcase_exit", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoBackground)) {
        ImGui::Dummy(ImVec2(0, top_space(ImGui::GetContentRegionAvail().y)));
        // Letter-spaced by hand: the title is the only text that asks for it.
        std::string spaced;
        for (char c : std::string_view("MORVATEL")) {
            if (!spaced.empty()) spaced += ' ';
            spaced += c;
        }
        ui::note_text("MORVATEL");
        ui::text_centred(spaced, 40, {243, 230, 207}, true);
        ImGui::Dummy(ImVec2(0, 18));
        for (const std::string& line : exit_lines(basket)) {
            ui::text_centred(line, 16, {238, 242, 251});
            ImGui::Dummy(ImVec2(0, 4));
        }
    }
    // Dear ImGui wants End even when Begin returned false, hence its place outside the if.
    ImGui::End();
}

}  // namespace morvatel::showcase_ui
