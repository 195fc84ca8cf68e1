#include <gtest/gtest.h>

#include "ui/hud_ui.hpp"
#include "ui/pause_menu.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;
using namespace morvatel::hud_ui;

TEST(HudGeometry, HotbarAndRowsOnA1280By720Viewport) {
    HudLayout l = hud_layout({0, 0, 1280, 720}, 1.0f, 20, 20);
    EXPECT_FLOAT_EQ(l.hotbar.x, 408);
    EXPECT_FLOAT_EQ(l.hotbar.y, 656);
    EXPECT_FLOAT_EQ(l.hotbar.w, 464);
    EXPECT_FLOAT_EQ(l.hearts.w, 227);
    EXPECT_FLOAT_EQ(l.hearts.y, 656 - 6 - 20);
    EXPECT_FLOAT_EQ(l.hunger.y, 656 - 52);
    EXPECT_FLOAT_EQ(l.name_y, 720 - 16 - 124);
}

TEST(HudGeometry, ScaleAndPixelsPerPoint) {
    EXPECT_FLOAT_EQ(hud_layout({0, 0, 719, 400}, 1.0f, 20, 20).scale, 0.75f);
    EXPECT_FLOAT_EQ(hud_layout({0, 0, 720, 400}, 1.0f, 20, 20).scale, 1.0f);
    // Below one pixel per point the viewport is taken as points.
    EXPECT_FLOAT_EQ(hud_layout({0, 0, 1280, 720}, 0.5f, 20, 20).hotbar.x, 408);
    HudLayout hi = hud_layout({0, 0, 2560, 1440}, 2.0f, 20, 20);
    EXPECT_FLOAT_EQ(hi.hotbar.x, 408);
    // The second player of a side-by-side split gets its own half.
    HudLayout right = hud_layout({640, 0, 640, 720}, 1.0f, 20, 20);
    EXPECT_FLOAT_EQ(right.scale, 0.75f);
    EXPECT_FLOAT_EQ(right.hotbar.x, 960 - (9 * 36 + 8 * 3) / 2.0f);
}

TEST(HudVitals, HeartAndFoodSquares) {
    EXPECT_EQ(icon_count(0), 0);
    EXPECT_EQ(icon_count(20), 10);
    EXPECT_EQ(icon_count(19), 10);
    EXPECT_EQ(heart_fill(3.5f, 0), Fill::Full);
    EXPECT_EQ(heart_fill(3.5f, 1), Fill::Half);
    EXPECT_EQ(heart_fill(3.5f, 2), Fill::Empty);
    EXPECT_EQ(heart_fill(0.9f, 0), Fill::Empty);
    EXPECT_EQ(food_fill(1, 0), Fill::Half);
    EXPECT_EQ(food_fill(1, 1), Fill::Empty);
    EXPECT_EQ(food_fill(20, 9), Fill::Full);
}

TEST(HudVitals, DurabilityBarsAndBadges) {
    auto full = Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron);
    EXPECT_FALSE(durability_fraction(full));
    auto worn = Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 1);
    ASSERT_TRUE(durability_fraction(worn));
    EXPECT_GT(*durability_fraction(worn), 0.0f);
    EXPECT_LT(*durability_fraction(worn), 0.01f);
    EXPECT_FALSE(durability_fraction(Item::block(block::STONE)));
    EXPECT_EQ(badge_letters(Item::tool_new(ToolType::Shears, ToolMaterial::Iron)), "Sh");
    EXPECT_EQ(badge_letters(Item::tool_new(ToolType::Shovel, ToolMaterial::Wood)), "V");
    EXPECT_EQ(badge_letters(Item::material(MaterialId::Arrow)), "");
}

TEST(HudVitals, CountsAndHeldName) {
    Inventory inv;
    BlockRegistry blocks;
    EXPECT_EQ(held_item_name(inv, 0, blocks), "Empty");
    inv.slots[0] = ItemStack{Item::block(block::STONE), 3};
    EXPECT_NE(held_item_name(inv, 0, blocks), "Empty");
    EXPECT_EQ(held_item_name(inv, 9, blocks), "Empty");
    VitalCounts v = vital_counts(inv);
    EXPECT_FALSE(v.arrows);
    inv.slots[5] = ItemStack{Item::material(MaterialId::Arrow), 40};
    inv.slots[6] = ItemStack{Item::material(MaterialId::VirurareArrow), 30};
    for (std::size_t i = 1; i < 31; ++i)
        if (!inv.slots[i]) inv.slots[i] = ItemStack{Item::block(block::STONE), 1};
    v = vital_counts(inv);
    EXPECT_EQ(v.arrows, "➤ 70");
    EXPECT_EQ(v.free, "❖ 5 free");
    EXPECT_EQ(v.free_colour, (std::array<std::uint8_t, 3>{200, 200, 205}));
    inv.slots[31] = ItemStack{Item::block(block::STONE), 1};
    EXPECT_EQ(vital_counts(inv).free_colour, (std::array<std::uint8_t, 3>{230, 180, 70}));
}

namespace {

using namespace morvatel::menu;

std::vector<std::string> buttons(const PauseInputs& in) {
    std::vector<std::string> out;
    for (const auto& i : pause_items(in))
        if (i.kind == PauseItem::Button) out.push_back(i.text);
    return out;
}

const PauseItem& find(const std::vector<PauseItem>& items, std::string_view text) {
    for (const auto& i : items)
        if (i.text == text) return i;
    throw std::runtime_error("no item " + std::string(text));
}

}  // namespace

TEST(PauseMenu, SplitScreenLeaveEntries) {
    PauseInputs in;
    auto single = buttons(in);
    EXPECT_EQ(std::count(single.begin(), single.end(), "Player 1: Leave"), 0);
    in.player_count = 3;
    auto items = pause_items(in);
    EXPECT_EQ(find(items, "Player 1: Leave").code, 100);
    EXPECT_EQ(find(items, "Player 2: Leave").code, 101);
    EXPECT_THROW(find(items, "Player 3: Leave"), std::runtime_error);
    EXPECT_NO_THROW(find(items, "Split-Screen"));
}

TEST(PauseMenu, ChallengeLayout) {
    PauseInputs in;
    in.challenge = true;
    EXPECT_EQ(buttons(in), (std::vector<std::string>{"Resume", "↻ Try Again", "← Leave"}));
    in.confirm_quit = true;
    EXPECT_EQ(buttons(in), (std::vector<std::string>{"Yes, Quit", "Go Back"}));
}

TEST(PauseMenu, QuitAndCreativeConfirmations) {
    PauseInputs in;
    auto items = pause_items(in);
    EXPECT_EQ(click_pause_item(find(items, "Quit Without Saving"), in), pause_code::None);
    EXPECT_TRUE(in.confirm_quit);
    auto confirm = pause_items(in);
    // The difficulty row stays above the confirmation.
    EXPECT_NO_THROW(find(confirm, "Hard"));
    EXPECT_THROW(find(confirm, "Resume"), std::runtime_error);
    EXPECT_EQ(click_pause_item(find(confirm, "Yes, Quit"), in), pause_code::QuitWithoutSaving);
    click_pause_item(find(confirm, "Go Back"), in);
    EXPECT_FALSE(in.confirm_quit);

    EXPECT_EQ(click_pause_item(find(pause_items(in), "Switch to Creative"), in), pause_code::None);
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Yes, Switch to Creative"), in), pause_code::SwitchToCreative);
    PauseInputs creative;
    creative.creative = true;
    EXPECT_THROW(find(pause_items(creative), "Switch to Creative"), std::runtime_error);
}

TEST(PauseMenu, DifficultyAndStash) {
    PauseInputs in;
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Normal"), in), pause_code::None);
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Hard"), in), pause_code::DifficultyChanged);
    EXPECT_EQ(in.difficulty, "hard");
    auto items = pause_items(in);
    EXPECT_EQ(click_pause_item(find(items, "📦 Stash: OFF — only on this computer (tap for on)"), in),
              pause_code::StashToggled);
    EXPECT_TRUE(in.stash);
    EXPECT_NO_THROW(find(pause_items(in), "Save, Stash & Quit"));
    EXPECT_NO_THROW(find(pause_items(in), "Save & Stash"));
}
