#include "ui/crafting_panel.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::crafting_panel {
namespace {

constexpr float CELL = 48;

std::string slot_label(const Slot& s, const BlockRegistry& blocks, std::string_view id) {
    if (!s) return fmt::format("##{}", id);
    std::string name = item_name(s->item, blocks);
    if (name.size() > 7) name.resize(7);
    if (s->count > 1) return fmt::format("{}\n{}##{}", name, s->count, id);
    return fmt::format("{}##{}", name, id);
}

// One item slot; reports a primary or secondary click.
std::optional<bool> item_slot(const Slot& s, const BlockRegistry& blocks, std::string_view id, bool locked = false) {
    ImVec4 fill(0.2f, 0.2f, 0.22f, 1);
    if (s) {
        auto c = item_color(s->item, blocks);
        fill = ImVec4(c[0] * 0.6f, c[1] * 0.6f, c[2] * 0.6f, 1);
    }
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    if (locked) ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 0.8f, 0.2f, 1));
    bool primary = ImGui::Button(slot_label(s, blocks, id).c_str(), ImVec2(CELL, CELL));
    bool secondary = ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    if (locked) ImGui::PopStyleColor();
    ImGui::PopStyleColor();
    if (primary) return false;
    if (secondary) return true;
    return std::nullopt;
}

}  // namespace

ClickTarget draw(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, const CraftingUi& ui,
                 const Inventory& inv, const BlockRegistry& blocks) {
    using K = ClickTarget::Kind;
    ui::set_gui(&gui);
    ClickTarget out;
    float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    float cx = (static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2) / p;
    float cy = (static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2) / p;
    ImGui::SetNextWindowPos(ImVec2(cx, cy), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    std::string id = fmt::format("Crafting##crafting_{}", player);
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize);
    const std::size_t n = ui.table_mode ? 3 : 2;
    ImGui::BeginGroup();
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            if (c > 0) ImGui::SameLine();
            if (auto sec = item_slot(ui.grid[r * 3 + c], blocks, fmt::format("g{}{}", r, c)))
                out = {K::GridCell, *sec, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
        }
    }
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::TextUnformatted("  =>  ");
    ImGui::SameLine();
    if (auto sec = item_slot(ui.result, blocks, "result")) out = {K::ResultSlot, *sec, 0, 0};
    ImGui::Separator();
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
        // The hotbar sits below the bag, as on the HUD.
        std::size_t slot = i < 27 ? i + HOTBAR_SLOTS : i - 27;
        if (i % 9 != 0) ImGui::SameLine();
        if (i == 27) ImGui::Spacing();
        if (auto sec = item_slot(inv.slots[slot], blocks, fmt::format("i{}", slot), inv.locked[slot])) {
            if (*sec && ImGui::GetIO().KeyCtrl) out = {K::ToggleLock, false, static_cast<std::uint32_t>(slot), 0};
            else out = {K::InventorySlot, *sec, static_cast<std::uint32_t>(slot), 0};
        }
    }
    ImGui::Separator();
    if (ImGui::Button("Sort")) out = {K::SortInventory, false, 0, 0};
    ImGui::SameLine();
    if (ImGui::Button("Bin held")) out = {K::BinHeld, false, 0, 0};
    if (ui.held) {
        ImGui::SameLine();
        ImGui::Text("Holding: %s x%u", item_name(ui.held->item, blocks).c_str(), unsigned{ui.held->count});
    }
    ImGui::End();
    return out;
}

}  // namespace morvatel::crafting_panel
