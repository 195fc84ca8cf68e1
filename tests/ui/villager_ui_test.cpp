/*
 * Checks the villager windows and the village badge at two levels. Plain functions for button
 * layout, guide texts and the badge are called directly and compared with exact values. The
 * dialogue and mission windows are drawn headless for two frames through the Windows fixture, and
 * the texts recorded in the second frame are searched for whole lines. The box test goes further
 * and reads the vertices that ImGui leaves behind after the last render, so it must inspect them
 * before another frame begins.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/support/headless_gui.hpp"
#include "render/gl_context.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "ui/village_badge.hpp"
#include "ui/villager_ui.hpp"

namespace morvatel {
namespace {

using villager_ui::QuestStage;

// The lead is the empty space left of the button row, half of what the row leaves over.
TEST(VillagerWindow, ButtonRowIsCentredByStage) {
    // From (480 - row) / 2, a lead of 80 means a row 320 wide; 190 below means 100, and 135 means
    // 210.
    EXPECT_EQ(villager_ui::button_row_lead(480, QuestStage::Offer), 80.0f);
    EXPECT_EQ(villager_ui::button_row_lead(480, QuestStage::InProgress), 190.0f);
    EXPECT_EQ(villager_ui::button_row_lead(480, QuestStage::Complete), 135.0f);
    // The offer row of 320 is wider than 200, so the half difference of -60 is held at 0 and the
    // row starts at the left edge.
    EXPECT_EQ(villager_ui::button_row_lead(200, QuestStage::Offer), 0.0f);
    // Half of 160.1 is 80.05, or 2561.6 steps of 1/32, which rounds to 2562 steps. Such fractions
    // are exact in a float, so plain equality works here.
    EXPECT_EQ(villager_ui::button_row_lead(480.1f, QuestStage::Offer), 80.0625f);  // a multiple of 1/32
    EXPECT_EQ(villager_ui::profession_display_name(0), "Unemployed");
    EXPECT_EQ(villager_ui::profession_display_name(9), "Brewer");
}

TEST(GuideWindow, TextsByStage) {
    using villager_ui::GuideStage;
    EXPECT_TRUE(villager_ui::guide_texts(GuideStage::Welcome, false).main.starts_with("Ah \u2014 there you are."));
    // With the flag set, the Plan stage puts a greeting first and moves its usual text to second
    // place. Without the flag that text is the main one and second stays empty.
    EXPECT_EQ(villager_ui::guide_texts(GuideStage::Plan, true).main,
              "Ah \u2014 a fresh world, and a maker's hands. Shall we begin?");
    EXPECT_EQ(villager_ui::guide_texts(GuideStage::Plan, true).second, villager_ui::guide_texts(GuideStage::Plan, false).main);
    EXPECT_TRUE(villager_ui::guide_texts(GuideStage::Plan, false).second.empty());
    // The flag adds no second text at the Return stage.
    EXPECT_TRUE(villager_ui::guide_texts(GuideStage::Return, true).second.empty());
}

// What the windows show, read from the kit's text record over two frames.
struct Windows : testing::HeadlessGui {
    // Takes any callable that draws one window and returns the texts of its second frame. The
    // callable runs once per frame, so it must be fit to run twice. The draw data of that second
    // frame stays readable through ImGui after the return.
    template <class Draw>
    std::vector<std::string> shown(Draw draw) {
        std::vector<std::string> texts;
        for (int frame = 0; frame < 2; ++frame) {
            texts.clear();
            gui->begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            draw();
            ui::record_texts(nullptr);
            ImGui::Render();
        }
        return texts;
    }
    bool has(const std::vector<std::string>& t, std::string_view s) { return std::ranges::find(t, s) != t.end(); }
};

TEST_F(Windows, VillagerDialogueShowsItsLinesAndStageButtons) {
    // Neither a stage nor a quest text is set at first, so the dialogue falls back to
    // NO_QUEST_TEXT and the default stage's buttons.
    villager_ui::VillagerView v;
    v.title = "Villager #12v1, Farmer";
    v.profession = 1;
    v.gossip = "The well is dry again.";
    v.raid_line = "RAID IN PROGRESS \u2014 defend the village! 10 sats bounty splits among defenders by kill count.";
    v.heroes_line = "Heroes here: a, b, c";
    auto t = shown([&] { villager_ui::draw_villager_dialogue(*gui, {0, 0, 1280, 720}, 0, v); });
    EXPECT_TRUE(has(t, "Villager #12v1, Farmer"));
    // Whole texts are compared, so the title that ends in "Farmer" does not satisfy this; the
    // profession has to appear as a line of its own.
    EXPECT_TRUE(has(t, "Farmer"));
    EXPECT_TRUE(has(t, villager_ui::NO_QUEST_TEXT));
    // The window adds the curly quotes; the view holds the gossip without them.
    EXPECT_TRUE(has(t, "\u201cThe well is dry again.\u201d"));
    EXPECT_TRUE(has(t, *v.raid_line));
    EXPECT_TRUE(has(t, "Heroes here: a, b, c"));
    EXPECT_TRUE(has(t, "Decline"));

    // The same view is reused, so only the stage and the quest text differ from the first drawing.
    v.stage = QuestStage::Complete;
    v.quest_text = "Bring me 6 \u00d7 Wheat. Reward: 12 sats + +5 rep.  Progress: 6 / 6.";
    t = shown([&] { villager_ui::draw_villager_dialogue(*gui, {0, 0, 1280, 720}, 0, v); });
    EXPECT_TRUE(has(t, "Turn in"));
    EXPECT_FALSE(has(t, "Accept"));
}

// The box behind the villager's lines: drawn whole, never clipped by its own
// window, and holding every line and button however many there are.
TEST_F(Windows, VillagerBoxHoldsItsContentAndIsNotClipped) {
    // The two views are the extremes: a title alone, where the box must keep its minimum size, and
    // every optional line at once, where it must grow.
    villager_ui::VillagerView few;
    few.title = "Villager #1v0";
    villager_ui::VillagerView many = few;
    many.raid_line = "RAID INCOMING \u2014 a Large wave hits the village in moments. Defenders earn a share of the "
                     "500-sat bounty.";
    many.quest_text = "Bring me 6 \u00d7 Wheat. Reward: 12 sats + +5 rep.  Progress: 2 / 6.";
    many.gossip = "Old Margery says her crops grow faster when the moon is full.";
    many.heroes_line = "Heroes here: Player 1, Player 2, Player 3";
    for (const auto* v : {&few, &many}) {
        SCOPED_TRACE(v->raid_line ? "every line" : "title only");
        (void)shown([&] { villager_ui::draw_villager_dialogue(*gui, {0, 0, 1280, 720}, 0, *v); });
        // The box is recognised purely by its fill colour. If the dialogue's fill changes, this
        // value must change with it, or the search finds no box.
        const ImU32 fill = ui::packed({28, 30, 40});
        const ImDrawData* dd = ImGui::GetDrawData();
        // The bounds start inside out, so the first vertex sets both ends. If no vertex matches,
        // the minimum stays above the maximum and the assertion after the loops fails.
        ImVec2 box_min{1e9f, 1e9f}, box_max{-1e9f, -1e9f}, rest_min = box_min, rest_max = box_max;
        bool box_clipped = false;
        for (int l = 0; l < dd->CmdListsCount; ++l) {
            const ImDrawList* dl = dd->CmdLists[l];
            // A list without a single vertex in the fill colour is passed over, so the full-screen
            // dimming does not stretch the bounds of the content.
            if (std::ranges::none_of(dl->VtxBuffer, [&](const ImDrawVert& vx) { return vx.col == fill; }))
                continue;  // the dimming layer's own list
            for (const ImDrawCmd& cmd : dl->CmdBuffer)
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    // Follows ImGui's indexed drawing: the command's index offset picks the index,
                    // and its vertex offset is added to the result. Shared vertices come up more
                    // than once, which does no harm to a minimum or maximum.
                    const ImDrawVert& vx = dl->VtxBuffer[dl->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
                    const bool is_box = vx.col == fill;
                    ImVec2& lo = is_box ? box_min : rest_min;
                    ImVec2& hi = is_box ? box_max : rest_max;
                    lo = {std::min(lo.x, vx.pos.x), std::min(lo.y, vx.pos.y)};
                    hi = {std::max(hi.x, vx.pos.x), std::max(hi.y, vx.pos.y)};
                    // ClipRect holds left, top, right and bottom in x, y, z and w.
                    if (is_box)
                        box_clipped |= vx.pos.x < cmd.ClipRect.x || vx.pos.y < cmd.ClipRect.y ||
                                       vx.pos.x > cmd.ClipRect.z || vx.pos.y > cmd.ClipRect.w;
                }
        }
        ASSERT_LT(box_min.x, box_max.x) << "the box is drawn";
        // The fill's solid vertices sit half a point inside its edge.
        EXPECT_GE(box_max.x - box_min.x, 479.0f);
        // With half a point lost at either edge, 479 by 219 stands for a box of at least 480 by
        // 220.
        EXPECT_GE(box_max.y - box_min.y, 219.0f);
        EXPECT_FALSE(box_clipped) << "the window cuts its own box off";
        EXPECT_LE(box_min.y, rest_min.y + 2);  // the outline may reach past the fill
        EXPECT_GE(box_max.y + 2, rest_max.y) << "a line or button hangs below the box";
    }
}

TEST_F(Windows, MissionShowsTheItemOrItsClosingWords) {
    std::string note;
    auto t = shown([&] {
        // The item's position is passed from zero and shown from one, so 0 of 3 reads "(1 of 3)".
        villager_ui::draw_tavrik_mission(*gui, {0, 0, 1280, 720}, 0, villager_ui::MissionItem{"Try the bell", ""}, 0, 3,
                                         note);
    });
    EXPECT_TRUE(has(t, "Could you try this for me?  (1 of 3)"));
    EXPECT_TRUE(has(t, "Try the bell"));
    // No item, with the position equal to the total, is the finished state.
    t = shown([&] { villager_ui::draw_tavrik_mission(*gui, {0, 0, 1280, 720}, 0, std::nullopt, 3, 3, note); });
    EXPECT_TRUE(has(t, villager_ui::MISSION_DONE_TEXT));
    EXPECT_TRUE(has(t, "Thanks, Tavrik"));
}

TEST(VillageBadge, NearestVillageWithinFortyBlocks) {
    // The key gives the coordinates in the title and the position is what distance is measured
    // from. The second village is far out of range of every point tried.
    const std::map<GridCell, BlockPos> villages = {{{2, 3}, {0, 64, 0}}, {{9, 9}, {500, 64, 500}}};
    hud_ui::VillageScores scores{{{2, 3}, 10}};
    // The player stands exactly 40 blocks away, which still counts; 40.5 below does not.
    const auto at40 = hud_ui::village_badge({40.0f, 64.0f, 0.0f}, villages, scores);
    ASSERT_TRUE(at40);
    EXPECT_EQ(at40->title, "Village (2, 3)");
    EXPECT_EQ(at40->line, "Friendly  (+10)");
    EXPECT_EQ(at40->colour, (std::array<std::uint8_t, 3>{150, 200, 120}));
    EXPECT_FALSE(hud_ui::village_badge({40.5f, 64.0f, 0.0f}, villages, scores));
    scores[{2, 3}] = -60;
    EXPECT_EQ(hud_ui::village_badge({1, 64, 1}, villages, scores)->line, "Hostile  (-60)");
    // A village with no score entry reads as 0, which is neutral and shown without a plus sign.
    scores.clear();
    EXPECT_EQ(hud_ui::village_badge({1, 64, 1}, villages, scores)->line, "Neutral  (0)");
}

}  // namespace
}  // namespace morvatel
