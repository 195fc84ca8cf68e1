/*
 * Draws a container's slots above the player's inventory and turns clicks, wheel turns and buttons
 * into one chest_ui::Action. Nothing is moved here: slots and inventory are read-only, and the
 * returned action names what was asked for. Both grids share slot_button, and the kind of action
 * tells which grid its index belongs to.
 */
#include "ui/container_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::container_panel {
namespace {

constexpr float CELL = 40;
// Smaller wheel movement in a frame is ignored: 0.25 does nothing, while 1 and -1 both count, as
// the direction is not looked at.
constexpr float WHEEL_STEP = 0.5f;

// One slot with the item's picture; true on a click or a wheel turn over it.
bool slot_button(const GuiIntegration& gui, const BlockRegistry& registry, const Slot& s, std::string_view id) {
    const auto r = item_slot::draw(id, s, registry, &gui, CELL);
    const bool wheel = r.hovered && std::abs(ImGui::GetIO().MouseWheel) >= WHEEL_STEP;
    return r.clicked || wheel;
}

}  // namespace

chest_ui::Action draw(GuiIntegration& gui, const BlockRegistry& registry, const hud_ui::Viewport& vp, std::size_t player,
                      std::string_view title, const std::vector<Slot>& slots, const Inventory& inv, BlockPos pos,
                      bool pack) {
    using K = chest_ui::Action::Kind;
    ui::set_gui(&gui);
    chest_ui::Action out;
    const bool shift = ImGui::GetIO().KeyShift;
    // The viewport is in framebuffer pixels and ImGui works in points: a width of 1920 at scale 2
    // from x 0 centres on 480. The lower bound of 1 also rules out dividing by zero.
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float cx = (static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2) / p;
    const float cy = (static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2) / p;
    ImGui::SetNextWindowPos(ImVec2(cx, cy), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // ImGui hashes the whole string, hidden part included, so two players at the same container
    // get separate windows.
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
        if (i % 9 != 0) ImGui::SameLine(0, 4);
        // The prefixes "c" and "i" keep the two grids' IDs apart where their indices are equal.
        if (slot_button(gui, registry, slots[i], fmt::format("c{}", i))) out = {K::Withdraw, static_cast<std::uint32_t>(i), shift};
    }
    ui::space(8);
    ui::text("Inventory", 14, {210, 214, 228});
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
        if (i % 9 != 0) ImGui::SameLine(0, 4);
        if (slot_button(gui, registry, inv.slots[i], fmt::format("i{}", i))) out = {K::Deposit, static_cast<std::uint32_t>(i), shift};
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
        // BeginDisabled and EndDisabled are called in either case, so they stay paired.
        ImGui::BeginDisabled(!empty);
        if (ImGui::Button(chest_ui::REMOVE_PACK_LABEL)) out = {K::RemovePack};
        ImGui::EndDisabled();
        // The "%s" keeps a percent sign in the text from being read as a format.
        if (!empty && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", chest_ui::REMOVE_PACK_REFUSAL);
    }
    ui::space(4);
    if (ImGui::Button("Close")) out = {K::Close};
    // `open` turns false when the title bar's close button is clicked. Coming last, closing
    // replaces any other action of the same frame.
    if (!open || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) out = {K::Close};
    ImGui::End();
    return out;
}

}  // namespace morvatel::container_panel
