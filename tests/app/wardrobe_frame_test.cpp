// The design wardrobe's choices on the player's designs: what is redrawn,
// what is marked for saving and what reaches the disk at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/game_state.hpp"
#include "app/wardrobe_frame.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace wa = wardrobe_ui::wardrobe_action;

// A headless game in a working folder of its own, where "profile" lives,
// with two stone designs of which the second is worn.
struct WardrobeGame {
    // Must stay the first member: it is read before the constructor changes the working folder,
    // and the destructor goes back to it.
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("morvatel-wardrobe-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<GameState> gs;

    // The folder has to exist and be the working folder before the game is created, because
    // "profile" is found relative to it.
    WardrobeGame() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        gs = GameState::create(nullptr);
        // The designs get the indexes 0 and 1 in this order; the tests name them by those numbers,
        // as both are called "pin".
        for (std::uint32_t rgba : {0xff0000ffu, 0xffff0000u}) {
            NamedDesign d;
            d.name = "pin";
            d.faces = AuthoredFaces::solid(rgba);
            registry().add_block_design(block::STONE, std::move(d), FIRST_DESIGN_LAYER);
        }
        wardrobe_frame::carry_out(*gs, wa::SetActive{1, block::STONE});
        // Wearing a design marks the designs for saving; clearing that here leaves each test only
        // the marks of its own actions.
        gs->workshop.designs_dirty = false;
    }
    ~WardrobeGame() {
        // Leaves the folder before deleting it. The error code keeps a failed removal from
        // throwing out of the destructor.
        std::filesystem::current_path(old_cwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Holds the designs and which one is worn, while world.overrides holds what is drawn; drawn()
    // looks at the second, so the tests can tell a choice from a redraw.
    OverrideRegistry& registry() { return gs->sim.world.adopted_overrides; }
    // Requires that stone has a library, which the constructor's two designs provide.
    const DesignLibrary& stone() { return *registry().set.block_library(block::STONE); }
    bool drawn() const { return gs->sim.world.overrides.block_layers.contains({block::STONE, 0}); }
    // A missing file reads as an empty string, which matches neither "0" nor "1".
    std::string remember_file() const {
        std::ifstream in(dir / "profile" / "wardrobe_remember");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST(WardrobeFrame, StockLookAndBackRedrawAndMarkForSaving) {
    WardrobeGame f;
    ASSERT_TRUE(f.drawn());
    wardrobe_frame::carry_out(*f.gs, wa::UseOriginal{block::STONE});
    // No active index at all means the stock look; index 0, checked further down, is the first
    // design and not "none".
    EXPECT_FALSE(f.stone().active);
    EXPECT_EQ(f.stone().designs.size(), 2u);
    EXPECT_FALSE(f.drawn());
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
    wardrobe_frame::carry_out(*f.gs, wa::SetActive{0, block::STONE});
    EXPECT_EQ(f.stone().active, 0u);
    EXPECT_TRUE(f.drawn());
}

TEST(WardrobeFrame, DeletingTheWornDesignLeavesTheStockLook) {
    WardrobeGame f;
    // Index 1 is the worn one. The design that remains is not put on in its place.
    wardrobe_frame::carry_out(*f.gs, wa::Delete{1, block::STONE});
    EXPECT_EQ(f.stone().designs.size(), 1u);
    EXPECT_FALSE(f.drawn());
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
}

// Two designs exist, so index 9 is past the end, and dirt has no designs. The whole set is
// compared to catch a side effect on any block.
TEST(WardrobeFrame, ChoicesOnVanishedDesignsChangeNothingButStillMark) {
    WardrobeGame f;
    const OverrideSet before = f.registry().set;
    wardrobe_frame::carry_out(*f.gs, wa::SetActive{9, block::STONE});
    wardrobe_frame::carry_out(*f.gs, wa::Delete{9, block::STONE});
    wardrobe_frame::carry_out(*f.gs, wa::UseOriginal{block::DIRT});
    EXPECT_EQ(f.registry().set, before);
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
}

TEST(WardrobeFrame, RenameMarksForSavingWithoutARedraw) {
    WardrobeGame f;
    // An open rename with half-typed text, so that the check below can see the buffer being
    // closed.
    f.gs->workshop.wardrobe_rename = {1, block::STONE, std::string("Bl")};
    f.gs->sim.world.overrides = OverrideRegistry{};  // a redraw would bring the design back
    wardrobe_frame::carry_out(*f.gs, wa::Rename{"Blue", 1, block::STONE});
    EXPECT_EQ(f.stone().designs[1].name, "Blue");
    EXPECT_FALSE(f.gs->workshop.wardrobe_rename.buffer);
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
    EXPECT_FALSE(f.drawn());
}

TEST(WardrobeFrame, RememberSwitchIsWrittenAtOnceAndRedraws) {
    WardrobeGame f;
    wardrobe_frame::carry_out(*f.gs, wa::SetRemember{false});
    EXPECT_EQ(f.remember_file(), "0");
    EXPECT_FALSE(f.gs->workshop.wardrobe_remember);
    // Nothing is drawn while remembering is off, yet the worn choice is kept: switching it on
    // again brings the design back without a new SetActive.
    EXPECT_FALSE(f.drawn());
    EXPECT_FALSE(f.gs->workshop.designs_dirty);
    wardrobe_frame::carry_out(*f.gs, wa::SetRemember{true});
    EXPECT_EQ(f.remember_file(), "1");
    EXPECT_TRUE(f.drawn());
}

TEST(WardrobeFrame, KOpensOnlyInTheWorkshopAndClosingDropsTheRename) {
    WardrobeGame f;
    // Raises the key flag for a single call, like a press that lasts one frame; left set, it would
    // count again on the next call.
    auto press_k = [&] {
        f.gs->hud.play.input.k_pressed = true;
        wardrobe_frame::handle_keys(*f.gs);
        f.gs->hud.play.input.k_pressed = false;
    };
    press_k();
    EXPECT_FALSE(f.gs->workshop.wardrobe_open);
    f.gs->sim.world.is_workshop = true;
    press_k();
    EXPECT_TRUE(f.gs->workshop.wardrobe_open);
    // Opening frees the cursor for the wardrobe and makes it count as an open window for player 0.
    EXPECT_FALSE(f.gs->display.cursor_captured);
    EXPECT_TRUE(f.gs->p0_ui_modal_open());
    wardrobe_frame::carry_out(*f.gs, wa::SelectBlock{block::STONE});
    f.gs->workshop.wardrobe_rename = {1, block::STONE, std::string("x")};
    wardrobe_frame::carry_out(*f.gs, wa::Close{});
    EXPECT_FALSE(f.gs->workshop.wardrobe_open);
    EXPECT_FALSE(f.gs->workshop.wardrobe_rename.buffer);
    EXPECT_EQ(f.gs->workshop.wardrobe_selected_block, block::STONE);  // kept for the next opening
    // K works as a switch: this press opens the wardrobe and the next one closes it.
    press_k();
    EXPECT_TRUE(f.gs->workshop.wardrobe_open);
    press_k();
    EXPECT_FALSE(f.gs->workshop.wardrobe_open);
}

}  // namespace
}  // namespace morvatel
