/*
 * Draws one player's searchable item list each frame and reports what was clicked, leaving any
 * inventory change to the caller. The search text and tab live in the caller's ExplorerState and
 * are updated before filter_entries runs, so a change reaches the list in the same frame. Creative
 * rows are clickable and yield a Give; survival rows are plain text with the held count.
 */
#include "ui/item_explorer_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::inventory_explorer {

namespace {
constexpr float ICON = 22;
}

ExplorerResult draw_inventory_explorer(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player,
                                       bool creative, const Inventory& inv, ExplorerState& state,
                                       const std::vector<ExplorerEntry>& entries) {
    ui::set_gui(&gui);
    ExplorerResult result;
    // Viewports are in physical pixels while ImGui places windows in points, so every edge is
    // divided by the framebuffer scale: 1280 pixels at scale 2 become 640 points. The floor of 1
    // also rules out a division by zero.
    float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float vx = static_cast<float>(vp.x) / p, vy = static_cast<float>(vp.y) / p;
    const float vw = static_cast<float>(vp.width) / p, vh = static_cast<float>(vp.height) / p;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(vx, vy), ImVec2(vx + vw, vy + vh), IM_COL32(0, 0, 0, 180));
    // 280 is half the 560 content width set next, so the two must change together.
    ImGui::SetNextWindowPos(ImVec2(vx + vw / 2 - 280, vy + 60), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(560, 0));
    ImGui::Begin(fmt::format("Inventory Explorer##explorer_{}", player).c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    ui::text_centred("Inventory Explorer", 22, {255, 195, 100}, true);
    ui::space(6);
    ui::text("Search:", 14, {220, 220, 220});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(450);
    // Focus goes to the next widget submitted, so this must stay ahead of the input box. Clearing
    // the flag takes focus once instead of every frame.
    if (state.focus_search) {
        ImGui::SetKeyboardFocusHere();
        state.focus_search = false;
    }
    ImGui::InputTextWithHint(fmt::format("##explorer_filter{}", player).c_str(), "type to filter", &state.filter);
    ImGui::SameLine();
    if (ImGui::SmallButton(fmt::format("Clear##explorer_clear{}", player).c_str())) state.filter.clear();
    ui::space(4);
    // Read as signed, so 0 and values from 128 up (255 becomes -1) highlight the All tab.
    const bool all = static_cast<std::int8_t>(state.tab) <= 0;
    constexpr std::pair<const char*, std::uint8_t> TABS[] = {
        {"All", TAB_ALL}, {"Blocks", KIND_BLOCK}, {"Tools", KIND_TOOL}, {"Materials", KIND_MATERIAL}};
    for (std::size_t t = 0; t < std::size(TABS); ++t) {
        if (t > 0) ImGui::SameLine();
        bool selected = TABS[t].second == TAB_ALL ? all : state.tab == TABS[t].second;
        // The explicit width keeps a tab as wide as its label; with width 0 it would stretch over
        // the rest of the row.
        if (ImGui::Selectable(fmt::format("{}##explorer_tab{}_{}", TABS[t].first, player, t).c_str(), selected, 0,
                              ImVec2(ImGui::CalcTextSize(TABS[t].first).x, 0)))
            state.tab = TABS[t].second;
    }
    ImGui::Separator();
    auto shown = filter_entries(entries, state.tab, state.filter);
    ui::text(fmt::format("{} of {} entries", shown.size(), entries.size()), 13, {220, 220, 220});
    ui::space(2);
    // The list height follows the view but stays within 80 to 360 points: a view 500 high gives
    // 240, one 300 high gives 80, one 720 high gives 360.
    ImGui::BeginChild(fmt::format("##explorer_list{}", player).c_str(),
                      ImVec2(560, std::min(360.0f, std::max(vh - 260, 80.0f))));
    // Only the rows in sight are submitted, which relies on all rows having the same height.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const ExplorerEntry& e = *shown[static_cast<std::size_t>(row)];
            // Each row leads with the item's picture.
            static const BlockRegistry pictures;
            const ImVec2 lo = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(ICON, ICON));
            // Hover refers to the last item submitted, so it is read before the name is added.
            const bool icon_hovered = ImGui::IsItemHovered();
            // A count of 1 keeps paint_icon from drawing a number.
            item_slot::paint_icon(ImGui::GetWindowDrawList(), lo, ImVec2(lo.x + ICON, lo.y + ICON), ItemStack{e.item, 1},
                                  pictures, &gui);
            if (icon_hovered) ImGui::SetTooltip("%s", e.name.c_str());
            ImGui::SameLine(0, 6);
            ImGui::AlignTextToFramePadding();
            // Zero in creative, which drops the ×N suffix.
            unsigned held = creative ? 0 : held_count(inv, e.item);
            std::string text = held > 0 ? fmt::format("{} {}  ×{}", kind_label(e.kind), e.name, held)
                                        : fmt::format("{} {}", kind_label(e.kind), e.name);
            if (creative) {
                if (ImGui::Selectable(fmt::format("{}##explorer_e{}_{}", text, player, row).c_str()))
                    result = Give{ItemStack{e.item, ImGui::GetIO().KeyShift ? e.item.stack_limit() : std::uint8_t{1}}};
            } else {
                ImGui::TextUnformatted(text.c_str());
            }
        }
    }
    ImGui::EndChild();
    ui::space(6);
    if (ImGui::Button(fmt::format("Close (Esc)##explorer_close{}", player).c_str())) result = Close{};
    ImGui::SameLine();
    ui::text(creative ? "Creative: click an entry to add 1 to your inventory, Shift+click for a stack."
                      : "Survival: ×N is what you currently hold.",
             13, {220, 220, 220});
    ImGui::End();
    return result;
}

}  // namespace morvatel::inventory_explorer
