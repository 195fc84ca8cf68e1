// The conversation windows: the guide's welcome, his test-lab mission and a
// villager's dialogue. They only draw and answer which button was pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/hud_ui.hpp"

namespace morvatel {

class GuiIntegration;
namespace villager_ui {

enum class GuideStage : std::uint8_t { Welcome, Plan, Return };
enum class GuideChoice : std::uint8_t { None, ThankYou, TakePlan, Explore };
enum class MissionChoice : std::uint8_t { None, Worked, Broken, Skip, Later };
enum class QuestStage : std::uint8_t { Offer, InProgress, Complete };
enum class VillagerChoice : std::uint8_t { None, Accept, Decline, TurnIn, Close };

// "Unemployed", "Farmer" … "Brewer" by profession index.
std::string_view profession_display_name(std::uint8_t profession);

// The main and second texts of the guide's dialogue at a stage.
struct GuideTexts {
    std::string_view main;
    std::string_view second;  // empty when there is none
};
GuideTexts guide_texts(GuideStage stage, bool creative);

// The space before the centred button row of the villager dialogue.
float button_row_lead(float available, QuestStage stage);

inline constexpr std::string_view NO_QUEST_TEXT =
    "No quest right now. Come back when you've helped others.";
inline constexpr std::string_view MISSION_DONE_TEXT =
    "That is all I have for you for now \u2014 and you've done well. Come and find me again when you're ready; "
    "there is always more to learn.";

GuideChoice draw_tavrik_dialogue(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot, GuideStage stage,
                                 bool creative);
// The test-board item the mission asks about.
struct MissionItem {
    std::string title;
    std::string summary;
};
MissionChoice draw_tavrik_mission(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                  const std::optional<MissionItem>& item, std::uint64_t index, std::uint64_t count,
                                  std::string& note);
struct VillagerView {
    std::string title;
    std::uint8_t profession = 0;
    std::optional<std::string> quest_text;
    std::optional<std::string> gossip;
    QuestStage stage = QuestStage::Offer;
    std::optional<std::string> raid_line;
    std::optional<std::string> heroes_line;
};
VillagerChoice draw_villager_dialogue(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                      const VillagerView& v);

}  // namespace villager_ui
}  // namespace morvatel
