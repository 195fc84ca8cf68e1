// What the design wardrobe shows for the player's designs, read from the
// kit's text record.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/support/headless_gui.hpp"
#include "render/gl_context.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "ui/wardrobe_ui.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using wardrobe_ui::BlockDesigns;
using wardrobe_ui::RenameState;
using wardrobe_ui::WardrobeAction;
namespace wa = wardrobe_ui::wardrobe_action;

// Gives every face the same colour, so a design can be told by its name and one value.
NamedDesign wardrobe_design(std::string name, std::uint32_t rgba) {
    NamedDesign d;
    d.name = std::move(name);
    d.faces = AuthoredFaces::solid(rgba);
    return d;
}

// Stone with "Red" (id 0) and "Blue" (id 1), Blue worn.
BlockDesigns two_stone_designs() {
    DesignLibrary lib;
    // The colour's lowest byte is red and its highest is alpha, so 0xff0000ff is opaque red and
    // 0xffff0000 opaque blue.
    lib.push_design(wardrobe_design("Red", 0xff0000ffu));
    // The design pushed last ends up as the worn one, so the order of the two pushes matters to
    // the tests.
    lib.push_design(wardrobe_design("Blue", 0xffff0000u));
    return {{block::STONE, lib}};
}

struct WardrobePanel : testing::HeadlessGui {
    void SetUp() override {
        // The base class creates the gui that draw uses. A fatal failure there returns only from
        // the base SetUp, so it has to be checked before going on.
        HeadlessGui::SetUp();
        if (HasFatalFailure()) return;
        // Without a window no platform layer maps the keys; give Escape a slot.
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 41;
    }
    // Two frames so that sizes settle; the texts and answer of the last.
    WardrobeAction draw(const BlockDesigns& designs, std::optional<std::uint16_t> selected, RenameState& rename,
                        bool escape = false) {
        WardrobeAction out;
        for (int frame = 0; frame < 2; ++frame) {
            texts.clear();
            // The key is up in the first frame and down in the second, so ImGui sees a fresh press
            // in the frame whose answer is returned. It must be set before begin_frame, where the
            // input is taken in.
            ImGui::GetIO().KeysDown[ImGui::GetKeyIndex(ImGuiKey_Escape)] = escape && frame == 1;
            gui->begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            out = wardrobe_ui::draw_wardrobe_ui(*gui, {0, 0, 1280, 720}, 0, designs, blocks, selected, true, rename);
            ui::record_texts(nullptr);
            ImGui::Render();
        }
        // Releases the key so that a later draw does not start with it held.
        ImGui::GetIO().KeysDown[ImGui::GetKeyIndex(ImGuiKey_Escape)] = false;
        return out;
    }
    // Counts whole texts of the last frame, so a test can tell one tick or button from two.
    long count(std::string_view s) const { return std::ranges::count(texts, s); }
    BlockRegistry blocks;
    std::vector<std::string> texts;
};

TEST_F(WardrobePanel, ShowsTheListByState) {
    const std::string none_yet = "No designs yet.\nPin a design to see\nyour wardrobe here.";
    const std::string pick = "Select a block on the left\nto manage its designs.";
    // The three sets differ in what is worn: Blue, nothing with both designs kept, and nothing
    // with no designs left. The last clears active too, since it would otherwise refer to a design
    // that is gone.
    BlockDesigns worn = two_stone_designs();
    BlockDesigns stock = worn;
    stock[0].second.active.reset();
    BlockDesigns emptied = worn;
    emptied[0].second.designs.clear();
    emptied[0].second.active.reset();
    struct Case {
        const char* what;
        BlockDesigns designs;
        std::optional<std::uint16_t> selected;
        bool listed, picked;  // the empty text, the "select a block" text
        long ticks, set_active, deletes;
    };
    // With Blue worn, the tick is on Blue and only Red offers "Set active", giving 1. With the
    // stock look worn, the tick moves to the stock row and both designs offer it, giving 2. The
    // stock row itself adds neither "Set active" nor "Delete", so the emptied set shows one tick
    // and no such buttons.
    const Case cases[] = {
        {"empty set", {}, std::nullopt, true, true, 0, 0, 0},
        {"no block selected", worn, std::nullopt, false, true, 0, 0, 0},
        {"selected block no longer listed", worn, block::DIRT, false, true, 0, 0, 0},
        {"worn design ticked, no Set active on it", worn, block::STONE, false, false, 1, 1, 2},
        {"stock look ticked", stock, block::STONE, false, false, 1, 2, 2},
        {"last design deleted keeps the stock row", emptied, block::STONE, false, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameState rename;
        // Drawing without input must report no action, whatever the state.
        EXPECT_TRUE(std::holds_alternative<wa::None>(draw(c.designs, c.selected, rename)));
        EXPECT_EQ(count("Wardrobe"), 1);
        EXPECT_EQ(count("Remember my designs when I enter a world"), 1);
        EXPECT_EQ(count("Esc or \u2715 to close."), 1);
        EXPECT_EQ(count(none_yet), c.listed ? 1 : 0);
        EXPECT_EQ(count(pick), c.picked ? 1 : 0);
        // The block stays in the left-hand list even when its last design is gone; only an empty
        // set removes it.
        EXPECT_EQ(count("Stone"), c.designs.empty() ? 0 : 1);
        EXPECT_EQ(count("Stock (original)"), c.picked ? 0 : 1);
        EXPECT_EQ(count("\u2713"), c.ticks);
        EXPECT_EQ(count("Set active"), c.set_active);
        EXPECT_EQ(count("Delete"), c.deletes);
    }
}

TEST_F(WardrobePanel, RenameFieldReplacesTheNameUntilCancelled) {
    // Design 0 of stone is being renamed, and the buffer holds the text under edit.
    RenameState rename{0, block::STONE, std::string("Red")};
    draw(two_stone_designs(), block::STONE, rename);
    EXPECT_EQ(count("Red"), 0);  // in the field, not as text
    EXPECT_EQ(count("Blue"), 1);
    EXPECT_EQ(count("Cancel"), 1);
    // Two designs are listed, yet only one "Rename" is left while the field is open.
    EXPECT_EQ(count("Rename"), 1);
    // Only the buffer is cleared; the id and block still point at Red. An empty buffer alone is
    // enough to bring the name back as text.
    rename.buffer.reset();
    draw(two_stone_designs(), block::STONE, rename);
    EXPECT_EQ(count("Red"), 1);
    EXPECT_EQ(count("Cancel"), 0);
}

TEST_F(WardrobePanel, EscapeClosesWhateverElseHappened) {
    RenameState rename;
    // Escape must win even with a block selected and its rows drawn.
    EXPECT_TRUE(std::holds_alternative<wa::Close>(draw(two_stone_designs(), block::STONE, rename, true)));
}

TEST(WardrobeSwatch, FirstTexelOfThePlusXFaceOrGrey) {
    NamedDesign d;
    // A new design has no faces at all, which gives the grey fallback.
    EXPECT_EQ(wardrobe_ui::design_swatch(d), (std::array<std::uint8_t, 4>{140, 140, 140, 255}));
    d.faces = AuthoredFaces::solid(0xff00ff00u);
    // Byte 0 of face 4 is the red of its first texel, so solid green (0, 255, 0, 255) becomes (7,
    // 255, 0, 255). The other faces keep 0 there, which shows which face is read.
    d.faces->faces[4][0] = 7;
    EXPECT_EQ(wardrobe_ui::design_swatch(d), (std::array<std::uint8_t, 4>{7, 255, 0, 255}));
    // Three bytes are less than one four-byte texel, so the swatch falls back to grey instead of
    // reading past the end.
    d.faces->faces[4].resize(3);
    EXPECT_EQ(wardrobe_ui::design_swatch(d), (std::array<std::uint8_t, 4>{140, 140, 140, 255}));
}

}  // namespace
}  // namespace morvatel
