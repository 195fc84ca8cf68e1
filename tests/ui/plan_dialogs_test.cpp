/*
 * Checks what the plan dialogs, the guide panel and the plaque tell the player, and what the
 * inspect dialog answers. Most tests call the helpers that build a text or a summary with small
 * hand-made data. The tests of whole dialogs draw them in an ImGui frame while ui::record_texts
 * collects the strings, then look for exact lines. The text recorder and the simulated button
 * press are set outside the dialogs and outlast a frame, so each test that sets them also resets
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "nostr/bech32.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "ui/plan_dialogs.hpp"
#include "ui/plan_hud.hpp"
#include "items/item_info.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(CaptureDialog, NameStopsAtSixtyFourCharactersCountingWholeLetters) {
    const std::string long_ascii(70, 'a');
    EXPECT_EQ(plan_ui::clamp_plan_name(long_ascii), std::string(64, 'a'));
    // Two-byte letters: the cut never splits one.
    std::string accents;
    for (int i = 0; i < 65; ++i) accents += "é";
    // 64 letters of two bytes make 128 bytes. A limit counted in bytes would have stopped at 32
    // letters.
    EXPECT_EQ(plan_ui::clamp_plan_name(accents).size(), 128u);
    EXPECT_EQ(plan_ui::clamp_plan_name("Hut"), "Hut");
}

TEST(CaptureDialog, MaterialLineListsTheFourMostUsedAndCountsTheRest) {
    BlockRegistry names;
    std::vector<CapturedCell> cells;
    auto add = [&](std::uint16_t id, int n) {
        // All cells share one position, because the summary counts block ids and doesn't look at
        // where they are.
        for (int i = 0; i < n; ++i) cells.push_back({0, 0, 0, id});
    };
    add(block::STONE, 2);
    add(block::OAK_PLANKS, 5);
    add(block::DIRT, 2);
    add(block::GLASS, 1);
    add(block::COBBLESTONE, 1);
    add(block::SAND, 3);
    const auto summary = plan_ui::material_summary(cells);
    // Six kinds, sorted by falling count: 5, 3, 2, 2, 1, 1. Entries 2 and 3 are therefore the tied
    // stone and dirt, whose order must come from the id to be the same on every run.
    ASSERT_EQ(summary.size(), 6u);
    EXPECT_EQ(summary[0], (std::pair<std::uint16_t, std::uint32_t>{block::OAK_PLANKS, 5}));
    // Equal counts: the smaller id first.
    EXPECT_LT(summary[2].first, summary[3].first);
    const std::string line = plan_ui::material_line(cells, names);
    EXPECT_TRUE(line.starts_with("5× ")) << line;
    // Four of the six kinds are named; the rest is a count of kinds, not of blocks.
    EXPECT_TRUE(line.ends_with(" + 2 more")) << line;
    EXPECT_EQ(plan_ui::material_line({}, names), "");
}

TEST(InspectDialog, FootprintIsTheSiteSeenFromAbove) {
    PlanData p;
    p.width = 3;
    p.depth = 2;
    p.cells = {{0, 0, 0, 1}, {2, 5, 1, 1}, {7, 0, 0, 1}};  // the last lies outside and is ignored
    // Each text row is one x and each character in it one z, so width 3 and depth 2 give three
    // rows of two. The cell {2, 5, 1} marks row 2, character 1, and its height of 5 doesn't
    // matter. The cell at x = 7 is past the width.
    EXPECT_EQ(plan_ui::ascii_footprint(p), "#.\n..\n.#");
    p.width = 0;
    EXPECT_EQ(plan_ui::ascii_footprint(p), "");
}

// Both dialogs give a plan's size in one order: width, depth, height.
TEST(PlanDialogs, SizeReadsWidthByDepthByHeight) {
    GuiIntegration gui{nullptr, nullptr, 1280, 720};
    BlockRegistry names;
    // The sizes are passed as width 3, depth 2, height 5, all different so that a swapped pair
    // would show. The second cell sits at the far corner, {2, 4, 1}, since the cells hold x,
    // height, z.
    PlanData plan = PlanData::from_imported("Tower", 3, 2, 5, {{0, 0, 0, block::STONE}, {2, 4, 1, block::STONE}});
    // Runs one complete GUI frame around the drawing and returns its texts. The recorder must be
    // set back to null before the return, or it would keep the address of a local vector that is
    // gone.
    auto texts = [&](auto draw) {
        std::vector<std::string> seen;
        ui::record_texts(&seen);
        gui.begin_frame(1280, 720, 1.0 / 60);
        draw();
        ImGui::Render();
        ui::record_texts(nullptr);
        return seen;
    };
    bool derivative = false;
    const auto capture = texts([&] {
        (void)plan_ui::show_capture_dialog(gui, {0, 0, 1280, 720}, 0, plan, false, derivative, std::nullopt, names);
    });
    EXPECT_NE(std::ranges::find(capture, "Footprint: 3×2×5 • 2 blocks"), capture.end());
    const auto inspect = texts([&] {
        (void)plan_ui::show_inspect_dialog(gui, {0, 0, 1280, 720}, 0, plan, std::vector<Slot>(36), true, names);
    });
    EXPECT_TRUE(std::ranges::any_of(inspect,
                                    [](const std::string& t) { return t.ends_with(" • Footprint 3×2×5 • 2 blocks"); }));
}

TEST(InspectDialog, MaterialRowsCountBlocksOverEverySlotAndNothingElse) {
    std::vector<Slot> inv(36);
    inv[2] = ItemStack{Item::block(block::COBBLESTONE), 2};
    inv[30] = ItemStack{Item::block(block::COBBLESTONE), 1};
    inv[5] = ItemStack{Item::material(MaterialId::Coal), 9};
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> summary = {{block::COBBLESTONE, 4}, {block::STONE, 0}};
    // The cobblestone in slots 2 and 30 adds up to 3 of the 4 needed, and the coal isn't counted.
    // Stone needs 0, so it's enough with none carried. One more block in another slot tips the
    // first row over.
    auto rows = plan_ui::material_delta_summary(summary, inv);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].have, 3u);
    EXPECT_FALSE(rows[0].enough);
    EXPECT_TRUE(rows[1].enough);
    inv[7] = ItemStack{Item::block(block::COBBLESTONE), 1};
    EXPECT_TRUE(plan_ui::material_delta_summary(summary, inv)[0].enough);
}

// Short of blocks in Survival the plan still goes down, to be laid as a guide;
// the rows say what is missing.
TEST(InspectDialog, PlaceInWorldAnswersWithOrWithoutTheBlocks) {
    GuiIntegration gui{nullptr, nullptr, 1280, 720};
    BlockRegistry names;
    const PlanData plan = PlanData::debug_3x3_stone();
    std::vector<Slot> stocked(36);
    stocked[4] = ItemStack{Item::block(block::STONE), 9};
    struct Case {
        const char* what;
        std::vector<Slot> inventory;
        bool creative;
        // The exact row expected. Survival rows carry a mark and the count in hand, while the
        // creative row gives just the need, since nothing is used up.
        const char* row;
    };
    const Case cases[] = {
        {"survival, no stone", std::vector<Slot>(36), false, "✗  9× Stone  (have 0)"},
        {"survival, stocked", stocked, false, "✓  9× Stone  (have 9)"},
        {"creative", std::vector<Slot>(36), true, "9× Stone"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        ui::record_texts(&seen);
        gui.begin_frame(1280, 720, 1.0 / 60);
        // Set before the dialog is drawn, because the button with this label reports itself
        // pressed while it's being drawn.
        ui::press_for_test("Place in world");
        const auto answer = plan_ui::show_inspect_dialog(gui, {0, 0, 1280, 720}, 0, plan, c.inventory, c.creative, names);
        ImGui::Render();
        ui::record_texts(nullptr);
        // Replaces the label pressed above, so that the press doesn't carry over into the next
        // case or another test.
        ui::press_for_test("(nothing)");
        EXPECT_EQ(answer, plan_ui::InspectDialogResult::PlaceInWorld) << c.what;
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.row), seen.end()) << c.what;
    }
}

TEST(GuidePanel, LinesFollowWhatIsLeft) {
    BlockRegistry blocks;
    hud_ui::GuidePanel panel{.plan_name = "Hut", .done = 4, .missing = 2, .wrong = 1, .total = 7, .layer = 2, .layers = 3};
    // Ids 1 to 12 need 12 down to 1 blocks, so the list is already in falling order and two
    // entries longer than the ten rows shown.
    for (std::uint16_t id = 1; id <= 12; ++id) panel.remaining.emplace_back(id, 13 - id);
    std::vector<std::string> texts;
    for (const auto& l : hud_ui::build_guide_panel_lines(panel, blocks)) texts.push_back(l.text);
    // Title and progress, the layer line, a separator and its heading, ten rows, the "more" line,
    // and the closing hint: 17 lines. The rows take indexes 5 to 14, which puts "+2 more" at 15.
    ASSERT_EQ(texts.size(), 2u + 1 + 2 + 10 + 1 + 1);
    EXPECT_EQ(texts[0], "📐 Hut");
    EXPECT_EQ(texts[1], "Done 4/7   missing 2   wrong 1");
    EXPECT_EQ(texts[2], "Layer 2 of 3 — place the glowing blocks");
    EXPECT_EQ(texts[4], "Still needed:");
    EXPECT_EQ(texts[5], "  12× " + morvatel::item_name(Item::block(1), blocks));
    // Rows must show display names; a raw id with its namespace prefix would mean the name lookup
    // was missed.
    for (const auto& t : texts) EXPECT_EQ(t.find("rivoder:"), std::string::npos) << t;
    EXPECT_EQ(texts[15], "  … +2 more");
    EXPECT_EQ(texts.back(), "/buildguide off to clear");

    // Only wrong blocks left: no layer line, the list stays; nothing left: complete.
    panel.missing = 0;
    panel.remaining.resize(1);
    texts.clear();
    for (const auto& l : hud_ui::build_guide_panel_lines(panel, blocks)) texts.push_back(l.text);
    EXPECT_EQ(texts[2], "");  // the separator
    EXPECT_EQ(texts[3], "Still needed:");
    // Only the list changes here and the wrong count stays at 1, so it's the empty list that turns
    // the panel to "Complete!".
    panel.remaining.clear();
    EXPECT_EQ(hud_ui::build_guide_panel_lines(panel, blocks)[2].text, "Complete! ✓");
}

TEST(PlaqueDialog, LineageRowsHeightAndTips) {
    EXPECT_EQ(plan_ui::plaque_dialog_height(3), 292.0f);
    EXPECT_EQ(plan_ui::plaque_dialog_height(10), 560.0f);  // capped

    const std::string npub = nostr::npub_encode(nostr::Bytes32{});
    struct Case {
        const char* what;
        std::string author;
        bool tipping;
        // Holds the reason a tip is refused; no value means the tip may go ahead.
        std::optional<std::string_view> refusal;
    };
    // Anything that isn't an npub counts as unsigned, "bob" as much as an empty author. Only a
    // signed author gets as far as the question of whether tipping is on.
    const Case cases[] = {
        {"unsigned", "", true, "Architect is unsigned — no tip target."},
        {"any other text is unsigned", "bob", true, "Architect is unsigned — no tip target."},
        {"signed, sats off", npub, false, "Bitcoin disabled for this account / server."},
        {"signed, sats on", npub, true, std::nullopt},
    };
    for (const Case& c : cases) {
        DerivationLink link;
        link.author_npub = c.author;
        EXPECT_EQ(plan_ui::plaque_tip_refusal(link, c.tipping), c.refusal) << c.what;
    }
    // The commissioner is cut to 12 characters with an ellipsis, so "local-player-0" loses its
    // last two. An empty one is put into words instead, and the "of" part appears only when a
    // second name is given.
    EXPECT_EQ(plan_ui::plaque_builder_line({"Orla", std::nullopt, "local-player-0"}),
              "Built by Orla for local-player…");
    EXPECT_EQ(plan_ui::plaque_builder_line({"Orla", "Brackwater", ""}), "Built by Orla of Brackwater for an unsigned commissioner");
}

}  // namespace
}  // namespace morvatel
