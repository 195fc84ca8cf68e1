#include "ui/wardrobe_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"
#include "world/item.hpp"

namespace morvatel::wardrobe_ui {
namespace {

using namespace wardrobe_action;

constexpr ui::Rgb TITLE{255, 195, 100};
constexpr ui::Rgb HEADING{220, 220, 220};
constexpr ui::Rgb QUIET{160, 160, 160};
constexpr ui::Rgb FOOT{96, 96, 96};
constexpr ui::Rgb TICK{80, 220, 80};
constexpr float LIST_H = 350;

ui::ButtonLook small_button() {
    ui::ButtonLook l;
    l.text_size = 13;
    l.text = {230, 230, 230};
    l.fill = {52, 56, 76};
    l.radius = 4;
    l.focus_ring = false;
    return l;
}

void tick_mark() { ui::text("\u2713", 14, TICK, true); }

void trimmed(std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

WardrobeAction design_list(std::size_t slot, std::uint16_t block, const DesignLibrary& lib, RenameState& rename) {
    WardrobeAction out = None{};
    colour_chip(120, 120, 120, 255);
    ImGui::SameLine();
    ui::text("Stock (original)", 14, HEADING);
    if (!lib.active) {
        ImGui::SameLine();
        tick_mark();
    }
    ImGui::SameLine();
    if (ui::button(fmt::format("Use original##wr_orig{}", slot), small_button())) out = UseOriginal{block};
    ImGui::Separator();
    for (const NamedDesign& d : lib.designs) {
        ImGui::PushID(static_cast<int>(d.id));
        const bool active = lib.active == d.id;
        const bool renaming = rename.buffer && rename.block == block && rename.design == d.id;
        const auto c = design_swatch(d);
        colour_chip(c[0], c[1], c[2], c[3]);
        ImGui::SameLine();
        if (active) tick_mark();
        else ImGui::Dummy(ImVec2(14, 0));
        ImGui::SameLine();
        if (renaming) {
            ImGui::SetNextItemWidth(220);
            if (ImGui::InputText(fmt::format("##wr_name{}", slot).c_str(), &*rename.buffer,
                                 ImGuiInputTextFlags_EnterReturnsTrue)) {
                std::string name = *rename.buffer;
                trimmed(name);
                // A blank name leaves the field open with what was typed.
                if (!name.empty()) out = Rename{std::move(name), d.id, block};
                else ImGui::SetKeyboardFocusHere(-1);
            }
        } else {
            ui::text(d.name, 14, HEADING);
        }
        ImGui::Dummy(ImVec2(36, 0));
        ImGui::SameLine();
        if (!active) {
            if (ui::button(fmt::format("Set active##wr_set{}", slot), small_button())) out = SetActive{d.id, block};
            ImGui::SameLine();
        }
        if (renaming) {
            if (ui::button(fmt::format("Cancel##wr_cancel{}", slot), small_button())) rename.buffer.reset();
        } else if (ui::button(fmt::format("Rename##wr_ren{}", slot), small_button())) {
            rename = RenameState{d.id, block, d.name};
        }
        ImGui::SameLine();
        if (ui::button(fmt::format("Delete##wr_del{}", slot), small_button())) out = Delete{d.id, block};
        ImGui::Dummy(ImVec2(0, 2));
        ImGui::PopID();
    }
    return out;
}

// A rule as wide as its column: ImGui's own runs to the window's edge from
// inside a group, through the other column's text.
void column_separator(float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, 1));
}

}  // namespace

std::array<std::uint8_t, 4> design_swatch(const NamedDesign& d) {
    if (d.faces && d.faces->faces[4].size() >= 4) {
        const auto& f = d.faces->faces[4];
        return {f[0], f[1], f[2], f[3]};
    }
    return {140, 140, 140, 255};
}

void colour_chip(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + 18, at.y + 18), IM_COL32(r, g, b, a), 2);
    dl->AddRect(at, ImVec2(at.x + 18, at.y + 18), IM_COL32(96, 96, 96, 255), 2, 0, 1.0f);
    ImGui::Dummy(ImVec2(18, 18));
}

WardrobeAction draw_wardrobe_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                const BlockDesigns& designs, const BlockRegistry& blocks,
                                std::optional<std::uint16_t> selected, bool remember, RenameState& rename) {
    ui::set_gui(&gui);
    WardrobeAction out = None{};
    const float x = static_cast<float>(vp.x), y = static_cast<float>(vp.y);
    const float w = static_cast<float>(vp.width), h = static_cast<float>(vp.height);

    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0);
    if (ImGui::Begin(fmt::format("##wardrobe_overlay{}", slot).c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing))
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), IM_COL32(0, 0, 0, 180));
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(x + w / 2 - 260, y + 70), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(520, 0));
    if (ImGui::Begin(fmt::format("##wardrobe_panel{}", slot).c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        ImGui::Dummy(ImVec2(0, 8));
        ui::text("Wardrobe", 22, TITLE, true);
        ImGui::SameLine(520 - 24);
        if (ui::button(fmt::format("\u2715##wr_close{}", slot), small_button())) out = Close{};
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 4));

        ImGui::Dummy(ImVec2(0, 8));
        bool on = remember;
        ui::note_text("Remember my designs when I enter a world");
        if (ImGui::Checkbox(fmt::format("Remember my designs when I enter a world##wr_rem{}", slot).c_str(), &on))
            out = SetRemember{on};
        ui::hover_text("Off = enter worlds at the standard look. Your saved designs are kept either way.");
        ImGui::Dummy(ImVec2(0, 4));

        ImGui::BeginGroup();
        {
            ui::text("Blocks", 14, HEADING, true);
            column_separator(140);
            if (ImGui::BeginChild(fmt::format("wardrobe_blocks{}", slot).c_str(), ImVec2(140, LIST_H))) {
                if (designs.empty()) ui::text("No designs yet.\nPin a design to see\nyour wardrobe here.", 12, QUIET);
                for (const auto& [block, lib] : designs) {
                    const std::string name = item_name(Item::block(block), blocks);
                    ui::note_text(name);
                    if (ImGui::Selectable(fmt::format("{}##wr_b{}_{}", ui::displayable(name), slot, block).c_str(),
                                          selected == block))
                        out = SelectBlock{block};
                }
            }
            ImGui::EndChild();
        }
        ImGui::EndGroup();
        ImGui::SameLine(0, 11);
        {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x, at.y + LIST_H + 24),
                                                ImGui::GetColorU32(ImGuiCol_Separator));
            ImGui::Dummy(ImVec2(1, LIST_H + 24));
        }
        ImGui::SameLine(0, 11);
        ImGui::BeginGroup();
        {
            const DesignLibrary* lib = nullptr;
            if (selected)
                for (const auto& [block, l] : designs)
                    if (block == *selected) lib = &l;
            if (lib) {
                ui::text("Designs", 14, HEADING, true);
                column_separator(356);
                if (ImGui::BeginChild(fmt::format("wardrobe_designs{}", slot).c_str(), ImVec2(356, LIST_H))) {
                    WardrobeAction a = design_list(slot, *selected, *lib, rename);
                    if (!std::holds_alternative<None>(a)) out = std::move(a);
                }
                ImGui::EndChild();
            } else {
                ui::text("Select a block on the left\nto manage its designs.", 13, QUIET);
            }
        }
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 8));
        ui::text("Esc or \u2715 to close.", 12, FOOT);
    }
    ImGui::End();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) out = Close{};
    return out;
}

}  // namespace morvatel::wardrobe_ui
