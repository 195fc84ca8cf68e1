// The commission dialog's lines and when its Confirm button may be pressed.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "ui/commission_dialog.hpp"
#include "ui/gui_integration.hpp"
#include "ui/support/headless_gui.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;
using namespace morvatel::commission_ui;

namespace commission_tests {

TEST(CommissionDialog, LinesReadAsThePlayerSeesThem) {
    PlanData hut;
    hut.name = "Hut";
    hut.width = 5, hut.depth = 3, hut.height = 4;
    // The box is 5 x 3 x 4 = 60 cells but only 40 are stored, so the expected "40 cells" shows
    // that the line counts the cells vector and not the volume.
    hut.cells.resize(40);
    EXPECT_EQ(plan_line(hut), "“Hut” • 5x3x4 • 40 cells");
    EXPECT_EQ(site_text({10, 64, -3}, 5), "(10, 64, -3) facing East");
    BlockRegistry names;
    // A row is given as needed, owned, block id: 12 needed against 5 owned gets the cross, and 12
    // against 40 gets the tick.
    EXPECT_EQ(material_row_text({12, 5, block::STONE}, names), "✗  Stone × 12 (have 5)");
    EXPECT_EQ(material_row_text({12, 40, block::STONE}, names), "✓  Stone × 12 (have 40)");
    // With the last argument true the shortfall is ignored: 64 owned against 576 needed still gets
    // the tick, and the owned count gives way to the Creative note.
    EXPECT_EQ(material_row_text({576, 64, block::STONE}, names, true), "✓  Stone × 576 (Creative: none taken)")
        << "nothing is short where the build takes no blocks";

    // Plans sit in slots 0 and 4, and the stone is split over two stacks, 30 + 10, so a right
    // answer has to add up the whole inventory.
    std::vector<Slot> inv(36);
    inv[0] = ItemStack{Item::plan(hut), 1};
    inv[4] = ItemStack{Item::plan(hut), 1};
    inv[7] = ItemStack{Item::block(block::STONE), 30};
    inv[9] = ItemStack{Item::block(block::STONE), 10};
    EXPECT_EQ(held_plan_slots(inv), (std::vector<std::size_t>{0, 4}));
    const std::pair<std::uint16_t, std::uint32_t> counts[] = {{block::STONE, 12}, {block::DIRT, 3}};
    // The owned count is the full 40, not capped at the 12 needed. Dirt is absent from the
    // inventory but keeps its row with 0, and the rows follow the order of counts.
    EXPECT_EQ(build_material_rows(counts, inv), (std::vector<MaterialRow>{{12, 40, block::STONE}, {3, 0, block::DIRT}}));
}

TEST(CommissionDialog, ConfirmWaitsForEverythingInOrder) {
    // This input passes all the checks, and confirm_refusal answers it with an empty optional. The
    // cases below each spoil a copy, so a refusal can come only from the change made there.
    DialogInputs ready;
    ready.plan = PlanData{};
    ready.rows = {{12, 40, block::STONE}};
    ready.fee = 120;
    ready.available_sats = 120;  // the whole tally pays the fee
    const CommissionForm picked{.plan_slot = 0, .site = BlockPos{1, 2, 3}};
    EXPECT_FALSE(confirm_refusal(ready, picked).has_value());

    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing; what they change
        // comes in by reference.
        void (*change)(DialogInputs&, CommissionForm&);
        const char* says;
    };
    // The first case breaks two things at once, the player's Bitcoin switch and the plan, and
    // expects the Bitcoin message, which fixes that order. The fee case is one sat short, 119
    // against 120, while the ready input shows that an equal amount is accepted.
    const Case cases[] = {
        {[](DialogInputs& in, CommissionForm&) { in.player_bitcoin = false, in.plan.reset(); },
         "Bitcoin disabled by your Charter."},
        {[](DialogInputs& in, CommissionForm&) { in.server_bitcoin = false; }, "Bitcoin disabled on this server."},
        {[](DialogInputs& in, CommissionForm&) { in.plan.reset(); }, "Slot a Plan to commission."},
        {[](DialogInputs&, CommissionForm& f) { f.site.reset(); }, "Pick a build site first."},
        {[](DialogInputs& in, CommissionForm&) { in.rows[0].have = 5; }, "You don't have enough materials."},
        {[](DialogInputs& in, CommissionForm&) { in.available_sats = 119; }, "You don't have enough sats for the fee."},
        {[](DialogInputs& in, CommissionForm&) { in.builder_busy = true; },
         "This Builder is busy with another commission."},
    };
    for (const Case& c : cases) {
        DialogInputs in = ready;
        CommissionForm form = picked;
        c.change(in, form);
        EXPECT_EQ(confirm_refusal(in, form), std::optional<std::string_view>(c.says)) << c.says;
    }
    DialogInputs creative = ready;
    creative.rows[0].have = 0;
    creative.creative = true;
    EXPECT_FALSE(confirm_refusal(creative, picked).has_value()) << "Creative takes no blocks";
}

// The dialog itself shows the patron's tally and, while Confirm is off, why:
// not only as the greyed button's hover text.
struct Drawn : morvatel::testing::HeadlessGui {
    // Draws the dialog for two frames and returns the texts of the second only, since the list is
    // cleared at the start of each.
    std::vector<std::string> shown(const DialogInputs& in, const CommissionForm& form) {
        std::vector<std::string> texts;
        BlockRegistry names;
        for (int frame = 0; frame < 2; ++frame) {
            texts.clear();
            gui->begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            (void)show_commission_dialog(*gui, {0, 0, 1280, 720}, 0, form, in, names);
            // The recorder was handed the address of a local vector, so it must be let go before
            // this function returns.
            ui::record_texts(nullptr);
            ImGui::Render();
        }
        return texts;
    }
};

TEST_F(Drawn, TheDialogShowsTheTallyAndWhyConfirmIsOff) {
    DialogInputs in;
    in.plan = PlanData{};
    in.fee = 102;
    in.available_sats = 101;
    const CommissionForm form{.plan_slot = 0, .site = BlockPos{1, 2, 3}};
    // Compares whole texts, so a message drawn as part of a longer string would not be found.
    auto has = [](const std::vector<std::string>& t, std::string_view s) { return std::ranges::find(t, s) != t.end(); };
    auto t = shown(in, form);
    EXPECT_TRUE(has(t, "Your sats (in-game tally): 101"));
    EXPECT_TRUE(has(t, "You don't have enough sats for the fee."));
    // The same form is drawn again with 594 sats against a fee of 102, so the reason must
    // disappear once the fee is covered.
    in.available_sats = 594;
    t = shown(in, form);
    EXPECT_TRUE(has(t, "Your sats (in-game tally): 594"));
    EXPECT_FALSE(has(t, "You don't have enough sats for the fee."));
    // The shared opening words also catch the refusal for missing materials, so no shortage
    // message of either kind may be left.
    EXPECT_FALSE(std::ranges::any_of(t, [](const std::string& s) { return s.starts_with("You don't"); }));
}

}  // namespace commission_tests
