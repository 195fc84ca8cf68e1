#include "ui/villager_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::villager_ui {
namespace {

constexpr ImGuiWindowFlags WINDOW = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;

constexpr ui::Rgb NAME_GOLD{240, 210, 120};
constexpr ui::Rgb BODY{225, 225, 225};
constexpr ui::Rgb WHITE{255, 255, 255};

// Text that wraps at the window's content edge.
void wrapped(std::string_view s, float size, ui::Rgb colour, bool bold = false) {
    ImGui::PushTextWrapPos(0.0f);
    ui::text(s, size, colour, bold);
    ImGui::PopTextWrapPos();
}

ui::ButtonLook filled(ui::Rgb fill, float w, float h) {
    ui::ButtonLook l;
    l.text_size = 15;
    l.text = WHITE;
    l.fill = fill;
    l.min_w = w;
    l.min_h = h;
    return l;
}

// The window at the viewport's centre less `offset`, `width` wide; false when hidden.
bool begin_window(const std::string& id, const hud_ui::ViewArea& a, ImVec2 offset, float width,
                  ImGuiWindowFlags extra = 0) {
    ImGui::SetNextWindowPos(ImVec2(a.x + a.w / 2 - offset.x, a.y + a.h / 2 - offset.y), ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(width, 0));
    return ImGui::Begin(id.c_str(), nullptr, WINDOW | extra);
}

}  // namespace

std::string_view profession_display_name(std::uint8_t profession) {
    static constexpr std::array<std::string_view, 10> NAMES = {
        "Unemployed", "Farmer", "Blacksmith", "Cook", "Scribe", "Carpenter", "Builder", "Miller", "Baker", "Brewer"};
    return profession < NAMES.size() ? NAMES[profession] : NAMES[0];
}

GuideTexts guide_texts(GuideStage stage, bool creative) {
    static constexpr std::string_view PLAN =
        "And this \u2014 a plan, old as these parts. Lay it down and build along; in Survival you'll gather what it "
        "asks for as you go.";
    switch (stage) {
        case GuideStage::Welcome:
            return {"Ah \u2014 there you are. I had a feeling the wind would bring someone today. You look weary from "
                    "the road; let me see to that.",
                    "Take this. A small kindness for the road ahead."};
        case GuideStage::Plan:
            if (creative) return {"Ah \u2014 a fresh world, and a maker's hands. Shall we begin?", PLAN};
            return {PLAN, {}};
        case GuideStage::Return: return {"Back again? Good. My door is always open to those who seek it.", {}};
    }
    return {};
}

float button_row_lead(float available, QuestStage stage) {
    const float w = stage == QuestStage::Offer ? 320.0f : stage == QuestStage::InProgress ? 100.0f : 210.0f;
    return std::round(std::max(available - w, 0.0f) / 2.0f * 32.0f) / 32.0f;
}

GuideChoice draw_tavrik_dialogue(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot, GuideStage stage,
                                 bool creative) {
    ui::set_gui(&gui);
    const hud_ui::ViewArea a = hud_ui::view_area(vp);
    hud_ui::dim_view(a, fmt::format("tavrik_overlay{}", slot));
    GuideChoice choice = GuideChoice::None;
    if (begin_window(fmt::format("tavrik_dialogue##{}", slot), a, ImVec2(240, 130), 480)) {
        ui::space(14);
        ui::text("Tavrik", 22, NAME_GOLD, true);
        ui::space(12);
        const GuideTexts t = guide_texts(stage, creative);
        wrapped(t.main, 15, BODY);
        if (!t.second.empty()) {
            ui::space(8);
            wrapped(t.second, 14, {180, 200, 170});
        }
        ui::space(16);
        if (stage == GuideStage::Welcome) {
            if (ui::button(fmt::format("Thank you!##tavrik_thanks{}", slot), filled({60, 140, 70}, 260, 34)))
                choice = GuideChoice::ThankYou;
            ui::space(8);
        }
        if (stage == GuideStage::Plan) {
            if (ui::button(fmt::format("Take the plan##tavrik_plan{}", slot), filled({70, 120, 160}, 260, 34)))
                choice = GuideChoice::TakePlan;
            ui::space(8);
        }
        if (ui::button(fmt::format("Thanks \u2014 I'll explore##tavrik_explore{}", slot), filled({80, 80, 100}, 260, 34)))
            choice = GuideChoice::Explore;
        ui::space(14);
    }
    ImGui::End();
    return choice;
}

MissionChoice draw_tavrik_mission(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                  const std::optional<MissionItem>& item, std::uint64_t index, std::uint64_t count,
                                  std::string& note) {
    ui::set_gui(&gui);
    const hud_ui::ViewArea a = hud_ui::view_area(vp);
    hud_ui::dim_view(a, fmt::format("tavrik_mission_overlay{}", slot));
    MissionChoice choice = MissionChoice::None;
    if (begin_window(fmt::format("tavrik_mission##{}", slot), a, ImVec2(260, 160), 520)) {
        ui::space(14);
        ui::text("Tavrik", 22, NAME_GOLD, true);
        ui::space(10);
        if (item) {
            ui::text(fmt::format("Could you try this for me?  ({} of {})", index + 1, count), 13, {150, 200, 255});
            ui::space(8);
            wrapped(item->title, 17, {235, 235, 235}, true);
            if (!item->summary.empty()) {
                ui::space(6);
                wrapped(item->summary, 14, {200, 200, 200});
            }
            ui::space(12);
            ui::text("Anything to add? (optional)", 12, {150, 150, 160});
            ui::space(4);
            ImGui::SetNextItemWidth(360);
            ImGui::InputText(fmt::format("##mission_note{}", slot).c_str(), &note);
            ui::space(14);
            const struct {
                const char* label;
                ui::Rgb fill;
                MissionChoice answer;
            } buttons[] = {{"\u2713  It worked", {45, 130, 65}, MissionChoice::Worked},
                           {"\u2717  It's broken", {150, 55, 45}, MissionChoice::Broken},
                           {"Skip this one", {80, 80, 100}, MissionChoice::Skip},
                           {"I'll come back", {60, 60, 75}, MissionChoice::Later}};
            for (std::size_t i = 0; i < 4; ++i) {
                if (ui::button(fmt::format("{}##mission{}_{}", buttons[i].label, slot, i), filled(buttons[i].fill, 300, 34)))
                    choice = buttons[i].answer;
                if (i < 3) ui::space(8);
            }
        } else {
            wrapped(MISSION_DONE_TEXT, 15, BODY);
            ui::space(16);
            if (ui::button(fmt::format("Thanks, Tavrik##mission_done{}", slot), filled({60, 140, 70}, 300, 34)))
                choice = MissionChoice::Later;
        }
        ui::space(14);
    }
    ImGui::End();
    return choice;
}

VillagerChoice draw_villager_dialogue(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                      const VillagerView& v) {
    ui::set_gui(&gui);
    const hud_ui::ViewArea a = hud_ui::view_area(vp);
    hud_ui::dim_view(a, fmt::format("villager_overlay{}", slot));
    VillagerChoice choice = VillagerChoice::None;
    if (begin_window(fmt::format("villager_dialogue##{}", slot), a, ImVec2(240, 110), 480,
                     ImGuiWindowFlags_NoBackground)) {
        const ImVec2 at = ImGui::GetWindowPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The box goes under the content once the content's height is known.
        dl->ChannelsSplit(2);
        dl->ChannelsSetCurrent(1);
        ui::space(14);
        ui::text(v.title, 22, {220, 200, 120}, true);
        ui::space(2);
        ui::text(profession_display_name(v.profession), 15, {170, 170, 200});
        if (v.raid_line) {
            ui::space(10);
            wrapped(*v.raid_line, 14, {220, 110, 80}, true);
        }
        ui::space(18);
        wrapped(v.quest_text ? std::string_view(*v.quest_text) : NO_QUEST_TEXT, 15, {220, 220, 220});
        if (v.gossip) {
            ui::space(10);
            wrapped(fmt::format("\u201c{}\u201d", *v.gossip), 13, {160, 160, 180});
        }
        if (v.heroes_line) {
            ui::space(6);
            wrapped(*v.heroes_line, 13, {220, 200, 120});
        }
        ui::space(20);
        const float lead = button_row_lead(ImGui::GetContentRegionAvail().x, v.stage);
        if (lead > 0) {
            ImGui::Dummy(ImVec2(lead, 0));
            ImGui::SameLine(0, 0);
        }
        auto row_button = [&](std::string_view label, ui::Rgb fill, VillagerChoice answer, bool enabled, bool last) {
            if (ui::button(fmt::format("{}##villager_{}{}", label, label, slot), filled(fill, 100, 32), enabled))
                choice = answer;
            if (!last) ImGui::SameLine(0, 10);
        };
        const ui::Rgb close_fill{80, 80, 100};
        switch (v.stage) {
            case QuestStage::Offer:
                row_button("Accept", {60, 140, 70}, VillagerChoice::Accept, v.quest_text.has_value(), false);
                row_button("Decline", {140, 80, 60}, VillagerChoice::Decline, v.quest_text.has_value(), false);
                row_button("Close", close_fill, VillagerChoice::Close, true, true);
                break;
            case QuestStage::InProgress: row_button("Close", close_fill, VillagerChoice::Close, true, true); break;
            case QuestStage::Complete:
                row_button("Turn in", {70, 150, 90}, VillagerChoice::TurnIn, true, false);
                row_button("Close", close_fill, VillagerChoice::Close, true, true);
                break;
        }
        ui::space(14);
        // 480 × 220 at least, grown to hold every line.
        const ImVec2 box(std::max(ImGui::GetWindowWidth(), 480.0f),
                         std::max(ImGui::GetCursorScreenPos().y - at.y, 220.0f));
        // The window must reach the box's lower edge, or its clipping cuts the outline off.
        if (const float short_by = at.y + box.y - ImGui::GetCursorScreenPos().y; short_by > 0) ui::space(short_by);
        dl->ChannelsSetCurrent(0);
        const ImVec2 end(at.x + box.x, at.y + box.y);
        // The window clips inside its padding; the box is the window's whole face.
        dl->PushClipRect(at, end, false);
        dl->AddRectFilled(at, end, ui::packed({28, 30, 40}), 6);
        // Inset by half the stroke so the outline is drawn whole.
        dl->AddRect(ImVec2(at.x + 1, at.y + 1), ImVec2(end.x - 1, end.y - 1), ui::packed({120, 170, 255}), 6, 0, 2);
        dl->PopClipRect();
        dl->ChannelsMerge();
    }
    ImGui::End();
    return choice;
}

}  // namespace morvatel::villager_ui
