#include "ui/skin_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::menu {

namespace {

constexpr ui::Rgb BLUE{120, 150, 220};
constexpr ui::Rgb GREEN{120, 200, 120};
constexpr ui::Rgb RED{220, 120, 120};
constexpr ui::Rgb GREY{100, 100, 100};
constexpr ui::Rgb COLOURS[] = {{220, 110, 110}, {120, 200, 120}, {120, 150, 220}, {220, 205, 110}, {220, 140, 220}};
constexpr float CARD_W = 96;

ui::ButtonLook look(float size, ui::Rgb colour) {
    ui::ButtonLook l;
    l.text_size = size;
    l.text = colour;
    return l;
}

void draw_card(const WardrobeCell& cell, SkinPanelState& state, SkinPanelAction& out) {
    ImGui::PushID(static_cast<int>(cell.id));
    ImGui::BeginGroup();
    ui::ButtonLook card = look(12, cell.equipped ? BLUE : GREY);
    card.min_w = CARD_W - 8;
    card.min_h = 48;
    if (state.selected == cell.id) {
        card.stroke = 2;
        card.stroke_colour = BLUE;
    }
    const std::string label = cell.equipped ? fmt::format("{} ✓", cell.name) : cell.name;
    if (state.renaming == cell.id) {
        ImGui::SetNextItemWidth(64);
        bool enter = ImGui::InputTextWithHint("##rename", "name", &state.rename_text,
                                              ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        if (ui::button("✓##ok", look(12, BLUE)) || enter)
            out = skin_action::CommitRename{state.rename_text, cell.id};
    } else if (ui::button(fmt::format("{}##card", label), card)) {
        out = skin_action::Select{cell.id};
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace

SkinPanelAction draw_skin_panel(GuiIntegration& gui, SkinPanelState& state, const std::vector<WardrobeCell>& cards) {
    ui::set_gui(&gui);
    SkinPanelAction out = skin_action::None{};
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(420, 0));
    ImGui::Begin("Your look", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);

    ImGui::BeginChild("##cards", ImVec2(420, std::min(320.0f, 60.0f * (1 + cards.size() / 4))));
    bool first = true;
    for (const WardrobeCell& cell : cards) {
        if (!first) ui::same_line_or_wrap(CARD_W);
        first = false;
        draw_card(cell, state, out);
    }
    ImGui::EndChild();
    ui::space(8);

    if (state.selected) {
        const std::uint32_t id = *state.selected;
        const WardrobeCell* sel = nullptr;
        for (const WardrobeCell& c : cards)
            if (c.id == id) sel = &c;
        if (sel) {
            if (ui::button("Wear", look(14, BLUE))) out = skin_action::Wear{id};
            ImGui::SameLine();
            if (ui::button("Duplicate ⧉", look(14, BLUE))) out = skin_action::Duplicate{id};
            ImGui::SameLine();
            if (ui::button("Rename", look(14, BLUE))) out = skin_action::StartRename{id};
            ImGui::SameLine();
            const bool can_delete = cards.size() >= 2 && !sel->equipped;
            if (ui::button("Delete ✕", look(14, RED), can_delete)) out = skin_action::Delete{id};
        }
    }

    ui::space(6);
    ImGui::Separator();
    ui::space(6);
    ui::text("New from a colour:", 12, GREY);
    for (std::uint32_t i = 0; i < 5; ++i) {
        ui::ButtonLook l = look(13, COLOURS[i]);
        l.stroke = 1;
        l.stroke_colour = COLOURS[i];
        l.min_w = 56;
        l.min_h = 30;
        if (i > 0) ui::same_line_or_wrap(60);
        if (ui::button(SKIN_COLOUR_NAMES[i], l)) out = skin_action::NewFromColour{i + 1};
    }

    ui::space(6);
    if (std::holds_alternative<SkinStatusSaved>(state.status)) ui::text("Saved on this computer ✓", 13, GREEN);
    else if (auto* m = std::get_if<SkinStatusMessage>(&state.status)) ui::text(m->text, 13, RED);
    ui::space(8);
    if (ui::button("Back", look(15, GREY))) out = skin_action::Close{};
    ImGui::End();
    return out;
}

}  // namespace morvatel::menu
