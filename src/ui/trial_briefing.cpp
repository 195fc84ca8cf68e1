/*
 * Turns a trial id into a briefing and shows it as a modal window. Each frame run_trial_briefing
 * reads the id held in the menu state, has trial_briefing build the contents afresh, and passes
 * them to draw_trial_info_modal. The modal reports closing through a flag and a start through its
 * return value, and run_trial_briefing alone then clears the id or replaces the menu action. Group
 * colours and labels come from trial_group, which the trials column uses as well.
 */
#include "ui/trial_briefing.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "items/crafting_catalogue.hpp"
#include "scenario/builtins.hpp"
#include "scenario/guide_lines.hpp"
#include "scenario/scenario_state.hpp"

namespace morvatel::menu {

namespace {

constexpr ui::Rgb GOLD{212, 160, 68};
constexpr ui::Rgb LIGHT{220, 220, 220};
constexpr ui::Rgb BRIEF_GREY{150, 150, 150};
constexpr ui::Rgb HOW_TO_GREY{190, 190, 196};

// The keys are challenge names without the "ch:" prefix. A key that is not listed gives no items,
// and the modal then leaves out its recipe line.
std::vector<std::string> recipe_items(std::string_view key) {
    if (key == "onboarding") return {"crafting_table"};
    if (key == "craft") return {"crafting_table", "wooden_pickaxe", "wooden_sword"};
    if (key == "smelt") return {"iron_pickaxe"};
    return {};
}

}  // namespace

std::optional<TrialGroupLook> trial_group(std::uint8_t group) {
    switch (group) {
    case 0: return TrialGroupLook{trials::group_icon(0), "Race", {232, 86, 76}};
    case 1: return TrialGroupLook{trials::group_icon(1), "Make", {232, 150, 58}};
    case 2: return TrialGroupLook{trials::group_icon(2), "Tech", {240, 205, 70}};
    case 3: return TrialGroupLook{trials::group_icon(3), "Brave", {186, 130, 224}};
    case 4: return TrialGroupLook{trials::group_icon(4), "Tend", {120, 200, 110}};
    default: return std::nullopt;
    }
}

std::optional<ui::Rgb> trial_accent(std::uint8_t group) {
    if (auto g = trial_group(group)) return g->colour;
    return std::nullopt;
}

std::vector<std::string> trial_recipe_card_names(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    const auto& cards = crafting_catalogue::catalogue();
    for (const std::string& name : items) {
        // A name has to pass two lookups, first to an item and then to a recipe that yields it.
        // Failing either one drops just that name, so the result can be shorter than the input but
        // keeps its order.
        auto stack = commands::give::resolve_item(name, 1);
        if (!stack) continue;
        auto index = crafting_catalogue::recipe_index_for_output(stack->item);
        // The bounds test guards the indexing below, since the index comes from a separate lookup.
        if (!index || *index >= cards.size()) continue;
        out.push_back(cards[*index].title);
    }
    return out;
}

std::optional<TrialBriefing> trial_briefing(std::string_view key) {
    TrialBriefing b;
    b.key = std::string(key);
    b.kind = trials::type_for_key(key);
    b.accent = trial_accent(b.kind);
    // Races are tried first and return early, leaving how_to and recipe_cards empty and the lines
    // bulleted. Whatever is left must carry the "ch:" prefix.
    if (const trials::TrialDef* race = trials::race_for_key(key)) {
        b.title = std::string(race->name);
        b.task_lines = {
            fmt::format("Run ~{} blocks to the bright finish beacon.", race->shown_length()),
            "Beat your best time \u2014 you race the ghost of your last run.",
        };
        b.scenario = trials::race_scenario_def(*race);
        return b;
    }
    constexpr std::string_view CH = "ch:";
    if (!key.starts_with(CH)) return std::nullopt;
    // "ch:craft" becomes "craft", the name used for the definition, the task labels, the help and
    // the recipes.
    const std::string_view name = key.substr(CH.size());
    auto def = named_builtin_def(name);
    // Only challenges brief here; an experience's alias is not a trial.
    if (!def || def->kind != ScenarioKind::Challenge) return std::nullopt;
    b.title = def->display_name;
    TaskList tasks = objective_tasks(*def, trial_task_labels(name));
    b.task_lines = std::move(tasks.tasks);
    b.numbered = tasks.numbered;
    b.how_to = std::string(challenge_help(name).how_to);
    b.recipe_cards = trial_recipe_card_names(recipe_items(name));
    // The definition is moved out last, because the title and the task list above are still read
    // from it.
    b.scenario = std::move(*def);
    return b;
}

std::optional<MenuAction> draw_trial_info_modal(const TrialBriefing& briefing, bool& close) {
    constexpr const char* ID = "##trial_briefing";
    constexpr float WIDTH = 440;
    // Taken before OpenPopup, so it is false on the frame that opens the window. The outside-click
    // test further down relies on this.
    const bool was_open = ImGui::IsPopupOpen(ID);
    if (!was_open) ImGui::OpenPopup(ID);
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    std::optional<MenuAction> action;
    if (!ImGui::BeginPopupModal(ID, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        // A modal that did not begin must not reach EndPopup. Raising close makes the caller drop
        // the id instead of reopening the window on the next frame.
        close = true;
        return action;
    }
    const auto group = trial_group(briefing.kind);
    // The window sizes itself to its contents, so this empty item holds it at least WIDTH wide
    // even when the texts are short.
    ImGui::Dummy(ImVec2(WIDTH, 0));
    ui::space(4);
    if (group) {
        ui::text(group->icon, 40, group->colour);
        ui::space(2);
    }
    // The wrap position is measured from the window's left edge, hence the cursor offset is added
    // to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + WIDTH);
    ui::text(briefing.title, 20, GOLD, true);
    if (group) ui::text(fmt::format("{} trial", group->label), 12, group->colour);
    ui::space(12);
    const ui::Rgb marker_colour = group ? group->colour : LIGHT;
    for (std::size_t i = 0; i < briefing.task_lines.size(); ++i) {
        ImGui::Indent(8);
        ui::text(briefing.numbered ? fmt::format("{}.", i + 1) : std::string("\u2022"), 15, marker_colour, true);
        ImGui::SameLine(0, 6);
        ui::text(briefing.task_lines[i], 15, LIGHT);
        ImGui::Unindent(8);
        ui::space(3);
    }
    if (!briefing.how_to.empty()) {
        ui::space(8);
        ui::text(briefing.how_to, 13, HOW_TO_GREY);
    }
    if (!briefing.recipe_cards.empty()) {
        ui::space(8);
        std::string names;
        for (const auto& n : briefing.recipe_cards) names += (names.empty() ? "" : ", ") + n;
        ui::text(fmt::format("\U0001f528 You'll craft: {} \u2014 the recipes show in your inventory.", names), 12,
                 BRIEF_GREY);
    }
    ImGui::PopTextWrapPos();
    ui::space(14);
    ImGui::Separator();
    ui::space(8);
    ui::ButtonLook look;
    look.text_size = 15;
    look.text = {230, 230, 235};
    look.fill = {50, 54, 72};
    look.min_w = 96;
    look.min_h = 30;
    if (ui::button("Cancel##trial_briefing", look)) close = true;
    ImGui::SameLine(0, 10);
    ui::ButtonLook play = look;
    play.bold = true;
    play.fill = {60, 110, 60};
    if (ui::button("Play##trial_briefing", play)) {
        // The briefing is const here, so the scenario is cloned rather than moved out.
        action = MenuAction{menu_action::StartScenario{briefing.scenario.clone()}};
        close = true;
    }
    ui::space(4);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
    // A click outside the window closes it too; not the click that opened it.
    if (was_open && ImGui::IsMouseClicked(0) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        close = true;
    // This acts on the popup being drawn, so it has to come before EndPopup.
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return action;
}

void run_trial_briefing(MenuState& s, MenuAction& action) {
    if (!s.trial_info) return;
    auto briefing = trial_briefing(*s.trial_info);
    if (!briefing) {
        // Without this an unknown id would stay set and be looked up again every frame.
        s.trial_info.reset();
        return;
    }
    bool close = false;
    // The action is replaced only when Play was pressed, so one chosen earlier in the frame
    // survives otherwise.
    if (auto handed = draw_trial_info_modal(*briefing, close)) action = std::move(*handed);
    if (close) s.trial_info.reset();
}

}  // namespace morvatel::menu
