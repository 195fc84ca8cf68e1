#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/trial_briefing.hpp"
#include "ui_fixture.hpp"

namespace morvatel::menu {
namespace {

TEST(TrialBriefing, TheThreeRaces) {
    struct Case {
        const char* key;
        const char* title;
        const char* first_line;
    };
    const Case cases[] = {
        {"race:sprint", "The Sprint", "Run ~60 blocks to the bright finish beacon."},
        {"race:cross-country", "Cross Country", "Run ~224 blocks to the bright finish beacon."},
        {"race:marathon", "Marathon", "Run ~990 blocks to the bright finish beacon."},
    };
    for (const Case& c : cases) {
        auto b = trial_briefing(c.key);
        ASSERT_TRUE(b) << c.key;
        EXPECT_EQ(b->title, c.title);
        EXPECT_EQ(b->kind, 0);
        ASSERT_TRUE(b->accent);
        EXPECT_EQ(b->accent->r, 232);
        EXPECT_EQ(b->accent->g, 86);
        EXPECT_EQ(b->task_lines,
                  (std::vector<std::string>{c.first_line, "Beat your best time — you race the ghost of your last run."}));
        EXPECT_TRUE(b->recipe_cards.empty());
    }
}

TEST(TrialBriefing, KeysThatBriefNothing) {
    for (const char* key : {"race:jog", "race:", "race:Sprint", "ch:race:sprint", "ch:onboarding", "sprint", ""}) {
        EXPECT_FALSE(trial_briefing(key)) << key;
        EXPECT_EQ(trials::type_for_key(key), 255) << key;
    }
    EXPECT_FALSE(trial_accent(5));
    EXPECT_EQ(trial_accent(4)->g, 200);
}

class TrialLobby : public TempWorldsTest {};

// The lobby keeps a race's key open frame after frame and drops any other.
TEST_F(TrialLobby, FrameKeepsOrClearsTheOpenItem) {
    GuiIntegration gui(nullptr, nullptr, 1280, 800);
    struct Case {
        const char* key;
        bool stays;
    };
    for (const Case& c : {Case{"race:sprint", true}, Case{"ch:onboarding", false}, Case{"race:relay", false}}) {
        MenuState s = MenuState::create();
        s.trial_info = c.key;
        for (int frame = 0; frame < 2; ++frame) {
            gui.begin_frame(1280, 800, 1.0 / 60);
            (void)draw_main_menu(gui, s);
            ImGui::Render();
        }
        EXPECT_EQ(s.trial_info.has_value(), c.stays) << c.key;
    }
}

}  // namespace
}  // namespace morvatel::menu
