// The vendor panel's two faces, read from the texts they draw: the owner's
// stock and escrow rows by mode, and what a plan buyer is shown of the plan.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/economy_panels.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

struct VendorPanel : ::testing::Test {
    GuiIntegration gui{nullptr, nullptr, 1280, 720};
    BlockRegistry names;

    // Draws the same view twice and returns the texts of the second frame, since ImGui can need a
    // frame to settle its sizes. Clearing at the top of the loop drops the first frame's texts,
    // which would otherwise double every row count. The recorder holds a pointer to the local
    // vector, so it is detached before the function returns.
    std::vector<std::string> shown(const economy_panels::VendorView& view) {
        std::vector<std::string> texts;
        for (int frame = 0; frame < 2; ++frame) {
            texts.clear();
            gui.begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            (void)economy_panels::draw_vendor_ui(gui, {0, 0, 1280, 720}, 0, view, names);
            ui::record_texts(nullptr);
            ImGui::Render();
        }
        return texts;
    }
    // Matches a whole recorded text: "Stock: 2" would not be found in "Stock: 24".
    static bool has(const std::vector<std::string>& t, std::string_view s) { return std::ranges::find(t, s) != t.end(); }
    static bool has_prefix(const std::vector<std::string>& t, std::string_view s) {
        return std::ranges::any_of(t, [&](const std::string& x) { return x.starts_with(s); });
    }
};

TEST_F(VendorPanel, OwnerSeesTheStockLineOfEachModeAndEscrowOnlyWhenThereIsSome) {
    // Every entry of lines must be drawn and no entry of absent may be; what names the row in a
    // failure message.
    struct Case {
        const char* what;
        VendorMode mode;
        std::uint32_t stock;
        std::uint64_t escrow;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // Escrow of 0 must hide both the amount and the Withdraw button, while the bulk row with 16
    // must show both. In the licence row the goods count and the stock are both 4, so the absent
    // "Copies: 4" checks the wording of the line and not its number.
    const Case cases[] = {
        {"one-time sale", VendorMode::SellPlanMaster, 1, 0, {"Stock: 1 (one-time sale)"}, {"Escrow: 0 sats", "Withdraw"}},
        {"bulk", VendorMode::Bulk, 24, 16, {"Stock: 24", "Escrow: 16 sats", "Withdraw"}, {}},
        {"sell", VendorMode::Sell, 3, 0, {"Stock: 3"}, {"Escrow: 0 sats"}},
        {"licence", VendorMode::SellPlanLicence, 4, 0, {"Stock: 4", "-1", "+5", "Unlimited"}, {"Copies: 4"}},
        {"unlimited licence", VendorMode::SellPlanLicence, UNLIMITED_LICENCES, 0, {"Stock: Unlimited", "[Unlimited]"},
         {}},
    };
    for (const Case& c : cases) {
        economy_panels::VendorView view;
        view.owner = true;
        view.vendor.mode = c.mode;
        // The goods are the same four stone in every row, so "Stock: 24" or "Stock: 3" can only
        // come from the stock field, not from the stack's count.
        view.vendor.goods = ItemStack{Item::block(block::STONE), 4};
        view.vendor.stock = c.stock;
        view.vendor.escrow = c.escrow;
        const auto texts = shown(view);
        EXPECT_TRUE(has(texts, "Vendor \u2014 Owner View")) << c.what;
        for (const std::string& l : c.lines) EXPECT_TRUE(has(texts, l)) << c.what << ": " << l;
        for (const std::string& l : c.absent) EXPECT_FALSE(has(texts, l)) << c.what << ": " << l;
    }
}

// The stock holds the UNLIMITED_LICENCES marker instead of a real count, so stepping it by one or
// five must yield no action.
TEST_F(VendorPanel, UnlimitedLicenceStockButtonsDoNothing) {
    economy_panels::VendorView view;
    view.owner = true;
    view.vendor.mode = VendorMode::SellPlanLicence;
    view.vendor.stock = UNLIMITED_LICENCES;
    // The number given with a press counts buttons of the same label from zero. For "-1" and "+1"
    // it is 1, the second one drawn, which skips the price row; "+5" uses 0, the first one drawn.
    for (const char* label : {"-1", "+1", "+5"}) {
        gui.begin_frame(1280, 720, 1.0 / 60);
        // The price row's buttons come first with the same labels.
        ui::press_for_test(label, std::string_view(label) == "+5" ? 0 : 1);
        const auto action = economy_panels::draw_vendor_ui(gui, {0, 0, 1280, 720}, 0, view, names);
        ImGui::Render();
        // No button carries this label, so the press made above cannot act on a later frame.
        ui::press_for_test("(nothing)");
        EXPECT_EQ(action.code, vendor::ActionCode::None) << label;
    }
}

TEST_F(VendorPanel, PlanBuyerSeesTheFootprintAndTheFirstFiveMaterials) {
    PlanData plan;
    plan.name = "Hut";
    plan.width = 3;
    plan.depth = 2;
    plan.height = 4;
    // Adds n cells of one block, differing only in their second coordinate. Calls for different
    // blocks start again at 0 and so share positions; the material list is expected to count
    // entries, not distinct places.
    auto add = [&](std::uint16_t id, int n) {
        for (int i = 0; i < n; ++i) plan.cells.push_back({0, static_cast<std::uint8_t>(i), 0, id});
    };
    add(block::OAK_PLANKS, 5);
    add(block::SAND, 3);
    add(block::STONE, 2);
    add(block::DIRT, 2);
    add(block::GLASS, 1);
    add(block::COBBLESTONE, 1);
    // This cell brings stone to three and is the only one outside the corner column, so it
    // supplies the second mark in the footprint picture.
    plan.cells.push_back({2, 0, 1, block::STONE});

    economy_panels::VendorView view;
    view.vendor.mode = VendorMode::SellPlanMaster;
    view.vendor.goods = ItemStack{Item::plan(plan), 1};
    view.vendor.price = 50;
    view.vendor.stock = 1;
    // Six kinds of block are present: planks 5, sand 3, stone 3, dirt 2, glass 1 and cobblestone
    // 1. Five rows are listed and the sixth kind becomes "and 1 more". In the picture the first
    // coordinate runs down and the third runs across, so cells at (0, 0) and (2, 1) give "#." at
    // the top and ".#" at the bottom.
    const auto texts = shown(view);
    for (const char* line : {"Master Plan", "Name: Hut", "Author: Anonymous", "Footprint: 3 \u00d7 2, height 4",
                             "#.\n..\n.#", "Materials", "  5 \u00d7 Oak Planks", "  3 \u00d7 Sand",
                             "  \u2026and 1 more", "Price: 50 sats", "Stock: 1", "Buy (Master)"})
        EXPECT_TRUE(has(texts, line)) << line;
    // Both conditions are needed: the footprint line has the multiplication sign but no indent,
    // and the "and 1 more" line has the indent but no sign.
    const auto material_row = [](const std::string& t) {
        return t.starts_with("  ") && t.find(" \u00d7 ") != std::string::npos;
    };
    EXPECT_EQ(std::ranges::count_if(texts, material_row), 5) << "five material rows";

    // A plan of no cells shows neither picture nor list.
    plan.cells.clear();
    plan.width = 0;
    view.vendor.goods = ItemStack{Item::plan(plan), 1};
    const auto bare = shown(view);
    EXPECT_FALSE(has(bare, "Materials"));
    // The two-space indent covers the material rows and the "and more" line alike.
    EXPECT_FALSE(has_prefix(bare, "  "));
}

}  // namespace
}  // namespace morvatel
