/*
 * Checks how items appear in the workstation interface, from slot wording and picture choice to
 * the campfire label. The wording tests call plain functions with a BlockRegistry for names. The
 * campfire test needs a GL context, a painter and uploaded block textures, in that order, and then
 * reads the drawn texture handles out of the draw data.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string_view>

#include "items/item_info.hpp"
#include "render/gl_context.hpp"
#include "render/screenshot.hpp"
#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/workstation_panels.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(FurnaceSlot, WordsNameTheSlotItsItemAndItsCount) {
    const BlockRegistry names;
    // The count appears only above one, so a single coal reads "Coal" and twelve read "Coal ×12".
    // An empty slot still gets a second line.
    const std::pair<Slot, const char*> cases[] = {
        {std::nullopt, "Input\nempty"},
        {ItemStack{Item::material(MaterialId::Coal), 12}, "Input\nCoal ×12"},
        {ItemStack{Item::material(MaterialId::Coal), 1}, "Input\nCoal"},
        {ItemStack{Item::block(block::IRON_ORE), 3}, "Input\nrivoder:iron_ore ×3"},
        {ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1}, "Input\ntool"},
    };
    for (const auto& [slot, want] : cases) EXPECT_EQ(workstation_panels::furnace_slot_text("Input", slot, names), want);
}

TEST(ItemSlot, PicturesComeFromTheItemAndHoverNamesItInFull) {
    const BlockRegistry names;
    EXPECT_EQ(item_picture_layer(Item::block(block::STONE), names), names.tex_top(block::STONE));
    EXPECT_TRUE(item_picture_layer(Item::material(MaterialId::Stick), names)) << "a material with a picture of its own";
    EXPECT_TRUE(item_picture_layer(Item::tool_new(ToolType::Axe, ToolMaterial::Stone), names));
    // Shears get a two-letter code, whereas coal gives an empty one.
    EXPECT_EQ(item_slot::letter_code(Item::tool_new(ToolType::Shears, ToolMaterial::Iron)), "Sh");
    EXPECT_EQ(item_slot::letter_code(Item::material(MaterialId::Coal)), "");
    EXPECT_EQ(item_slot::hover_name(ItemStack{Item::material(MaterialId::Coal), 1}, names), "Coal");
    EXPECT_EQ(item_slot::hover_name(ItemStack{Item::material(MaterialId::Coal), 5}, names), "Coal (5)");
}

// The campfire label pictures what lies on each place: the cooked food once it is done.
TEST(CampfireLabel, ShowsThePicturesOfTheFoodOnTheFire) {
    auto gl = GlContext::create_headless();
    ASSERT_TRUE(gl.has_value()) << gl.error();
    (*gl)->make_current();
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    ASSERT_TRUE(gui.attach_painter());
    const BlockRegistry names;
    gui.upload_block_textures(flat_block_layers(names));
    CampfireData fire;
    fire.fuel_ticks = 600;
    // Two stages of cooking: the beef is still under way at 20 steps, while the chicken has
    // reached COOK_STEPS and counts as done.
    fire.slots[0] = {MaterialId::RawBeef, 20};
    fire.slots[2] = {MaterialId::RawChicken, campfire::COOK_STEPS};
    const auto icon = [&](MaterialId m) {
        const auto layer = item_picture_layer(Item::material(m), names);
        return layer ? gui.block_icon(*layer) : nullptr;
    };
    // Both icons must exist first, since a null handle could not tell one picture from another.
    ASSERT_NE(icon(MaterialId::RawBeef), nullptr);
    ASSERT_NE(icon(MaterialId::CookedChicken), nullptr);
    std::set<void*> drawn;
    for (int frame = 0; frame < 2; ++frame) {  // areas size themselves in their first frame
        gui.begin_frame(1280, 720, 1.0 / 60);
        workstation_panels::draw_campfire_label(gui, {0, 0, 1280, 720}, 0, campfire::hover_label(fire, true, names),
                                                fire, names);
        ImGui::Render();
        // Forgets the sizing frame, so the checks see what the last frame drew.
        drawn.clear();
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i) {
            const ImDrawList* dl = dd->CmdLists[i];
            if (!dl->_OwnerName || std::string_view(dl->_OwnerName) != "##campfire_hover_0") continue;
            // Commands without elements draw nothing, so their textures do not count as shown.
            for (const ImDrawCmd& c : dl->CmdBuffer)
                if (c.ElemCount > 0) drawn.insert(c.TextureId);
        }
    }
    EXPECT_TRUE(drawn.contains(icon(MaterialId::RawBeef)));
    EXPECT_TRUE(drawn.contains(icon(MaterialId::CookedChicken)));
    EXPECT_FALSE(drawn.contains(icon(MaterialId::RawChicken))) << "a done place shows what it gives";
}

}  // namespace
}  // namespace morvatel
