#include "ui/container_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::container_panel {
namespace {

constexpr float CELL = 36;
constexpr float WHEEL_STEP = 0.5f;

// One slot button; true on a click or a wheel turn over it.
bool slot_button(ImFont* small, const Slot& s, std::string_view id) {
    const std::string label = fmt::format("{}##{}", chest_ui::slot_label(s), id);
    if (small) ImGui::PushFont(small);
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(CELL, CELL));
    if (small) ImGui::PopFont();
    // The three-letter codes are terse: the hovered slot names its item in full.
    if (s && ImGui::IsItemHovered()) {
        static const BlockRegistry names;
        ImGui::SetTooltip("%s x%u", item_name(s->item, names).c_str(), static_cast<unsigned>(s->count));
    }
    const bool wheel = ImGui::IsItemHovered() && std::abs(ImGui::GetIO().MouseWheel) >= WHEEL_STEP;
    return clicked || wheel;
}

}  // namespace

chest_ui::Action draw(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, std::string_view title,
                      const std::vector<Slot>& slots, const Inventory& inv, BlockPos pos, bool pack) {
    using K = chest_ui::Action::Kind;
    ui::set_gui(&gui);
    chest_ui::Action out;
    ImFont* small = gui.font(FontFace::Regular, 10);
    const bool shift = ImGui::GetIO().KeyShift;
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float cx = (static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2) / p;
    const float cy = (static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2) / p;
    ImGui::SetNextWindowPos(ImVec2(cx, cy), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const std::string id = fmt::format("{} ({}, {}, {})##container_{}", title, pos.x, pos.y, pos.z, player);
    bool open = true;
    ImGui::Begin(id.c_str(), &open,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    ui::text(title, 16, {230, 230, 240}, true);
    ui::space(4);
    ui::text("Click moves one. Shift-click moves the whole stack. Scroll over a slot to transfer.", 13,
             {170, 176, 196});
    ui::space(8);
    ui::text(fmt::format("{} — {} slots", title, slots.size()), 14, {210, 214, 228});
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i % 9 != 0) ImGui::SameLine();
        if (slot_button(small, slots[i], fmt::format("c{}", i))) out = {K::Withdraw, static_cast<std::uint32_t>(i), shift};
    }
    ui::space(8);
    ui::text("Inventory", 14, {210, 214, 228});
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
        if (i % 9 != 0) ImGui::SameLine();
        if (slot_button(small, inv.slots[i], fmt::format("i{}", i))) out = {K::Deposit, static_cast<std::uint32_t>(i), shift};
    }
    ui::space(8);
    if (ImGui::Button("Sort")) out = {K::Sort};
    ImGui::SameLine();
    if (ImGui::Button("Dump matching")) out = {K::DumpMatching};
    ImGui::SameLine();
    if (ImGui::Button("Restock")) out = {K::Restock};
    ImGui::SameLine();
    if (ImGui::Button("Take all")) out = {K::TakeAll};
    if (pack) {
        ui::space(4);
        const bool empty = chest_ui::may_remove_pack(slots);
        ImGui::BeginDisabled(!empty);
        if (ImGui::Button(chest_ui::REMOVE_PACK_LABEL)) out = {K::RemovePack};
        ImGui::EndDisabled();
        if (!empty && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", chest_ui::REMOVE_PACK_REFUSAL);
    }
    ui::space(4);
    if (ImGui::Button("Close")) out = {K::Close};
    if (!open || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) out = {K::Close};
    ImGui::End();
    return out;
}

}  // namespace morvatel::container_panel
