// What the Rig Studio shows for its state and the block in hand.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/support/headless_gui.hpp"
#include "items/item_info.hpp"
#include "render/gl_context.hpp"
#include "ui/gui_integration.hpp"
#include "ui/rig_studio_ui.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/item.hpp"

namespace morvatel {
namespace {

using rig_studio_ui::view_of;

// Tests the Rig Studio twice: first the view model computed from a state and the held block, then
// the window drawn from the same kind of state. The model cases compare whole rows without any
// GUI. The window cases go through a fixture that draws two frames, records the texts of the last
// one and returns its response, so the checks after a draw refer to that frame alone.
TEST(RigStudioView, RowsFollowTheSkeletonAndTheHand) {
    const BlockRegistry blocks;
    RigStudioState fresh;
    RigStudioState fish;
    fish.choose_skeleton(SkeletonKind::Quadruped);
    // Set while the rig is still a quadruped; the fish rows below expect a dash in every slot, so
    // choosing another skeleton has to clear the old blocks.
    fish.blocks[1] = block::STONE;
    fish.choose_skeleton(SkeletonKind::Fish);
    RigStudioState dressed;
    dressed.blocks[0] = block::STONE;
    dressed.blocks[5] = 60000;  // past the table: row 0's name
    const std::string planks = item_name(Item::block(block::OAK_PLANKS), blocks);
    const struct {
        const char* what;
        const RigStudioState& state;
        // Empty means nothing in hand, which turns every row's button into the hint and disables
        // it.
        std::optional<std::string> held;
        std::vector<std::string> parts, worn;
        bool can_spawn;
    } cases[] = {
        {"new game", fresh, std::nullopt, {"head", "body", "arm_l", "arm_r", "leg_l", "leg_r"},
         std::vector<std::string>(6, "\u2014"), false},
        {"quadruped to fish", fish, std::nullopt, {"body", "tail", "fin_l", "fin_r"},
         std::vector<std::string>(4, "\u2014"), false},
        {"dressed, planks in hand", dressed, planks, {"head", "body", "arm_l", "arm_r", "leg_l", "leg_r"},
         {item_name(Item::block(block::STONE), blocks), "\u2014", "\u2014", "\u2014", "\u2014",
          item_name(Item::block(0), blocks)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = view_of(c.state, blocks, c.held);
        // Must stop the test on a mismatch, since the loop indexes parts and worn by the row
        // count.
        ASSERT_EQ(v.rows.size(), c.parts.size());
        for (std::size_t i = 0; i < v.rows.size(); ++i) {
            EXPECT_EQ(v.rows[i].part, c.parts[i]);
            EXPECT_EQ(v.rows[i].block, c.worn[i]);
            EXPECT_EQ(v.rows[i].set_label, c.held ? "Set: " + *c.held : "Set (hold a block)");
            EXPECT_EQ(v.rows[i].can_set, c.held.has_value());
        }
        EXPECT_EQ(v.can_spawn, c.can_spawn);
    }
}

struct RigStudioWindow : testing::HeadlessGui {
    void SetUp() override {
        HeadlessGui::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to stop
        // by itself before touching ImGui's IO.
        if (HasFatalFailure()) return;
        // Gives Escape a slot in KeysDown; draw finds the same slot again through GetKeyIndex.
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 41;
    }
    rig_studio_ui::RigStudioResponse draw(const RigStudioState& state, bool escape = false) {
        rig_studio_ui::RigStudioResponse out;
        for (int frame = 0; frame < 2; ++frame) {
            texts.clear();
            // Escape is up in the first frame and down in the second, so ImGui sees a fresh press
            // in the frame whose response is returned.
            ImGui::GetIO().KeysDown[ImGui::GetKeyIndex(ImGuiKey_Escape)] = escape && frame == 1;
            gui->begin_frame(1280, 720, 1.0 / 60);
            ui::record_texts(&texts);
            out = rig_studio_ui::show_rig_studio(*gui, state, blocks, std::nullopt);
            ui::record_texts(nullptr);
            ImGui::Render();
        }
        // Released again so that a later draw does not start with the key held.
        ImGui::GetIO().KeysDown[ImGui::GetKeyIndex(ImGuiKey_Escape)] = false;
        return out;
    }
    long count(std::string_view s) const { return std::ranges::count(texts, s); }
    BlockRegistry blocks;
    std::vector<std::string> texts;
};

TEST_F(RigStudioWindow, ShowsItsTextsAndClosesOnEscape) {
    RigStudioState state;
    auto r = draw(state);
    EXPECT_FALSE(r.close || r.spawn || r.assign_part || r.new_skeleton);
    for (const char* t : {"Build an animated creature",
                          "Pick a skeleton, assign a block to each part, then Spawn. Press Y to close.", "Skeleton:",
                          "biped", "quadruped", "bird", "fish", "swaying_plant", "\U0001F43E Spawn rig", "Close",
                          "Assign at least one part to spawn."})
        EXPECT_EQ(count(t), 1) << t;
    // One button for each part of the default biped, as draw passes no held block.
    EXPECT_EQ(count("Set (hold a block)"), 6);
    // One dressed part is enough to make the spawn hint go away, whichever slot it is in the
    // biped.
    state.blocks[2] = block::STONE;
    EXPECT_TRUE(draw(state, true).close);
    EXPECT_EQ(count("Assign at least one part to spawn."), 0);
}

}  // namespace
}  // namespace morvatel
