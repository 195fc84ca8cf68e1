#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/skin_look.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
namespace act = menu::skin_action;

// Default (worn, id 1), Blue (2), Old (3).
SkinWardrobe three_skins() {
    SkinWardrobe w = SkinWardrobe::starting();
    w.add_from_rgba("Blue", texture_gen::tinted_default_skin_rgba(3), 10);
    w.add_from_rgba("Old", texture_gen::tinted_default_skin_rgba(2), 10);
    return w;
}

std::string status_text(const menu::SkinPanelStatus& s) {
    if (std::holds_alternative<menu::SkinStatusSaved>(s)) return "Saved on this computer ✓";
    if (auto* m = std::get_if<menu::SkinStatusMessage>(&s)) return m->text;
    return "";
}

std::vector<std::string> names(const SkinWardrobe& w) {
    std::vector<std::string> out;
    for (const SkinEntry& e : w.entries) out.push_back(e.name);
    return out;
}

TEST(SkinLookActions, EachActionChangesTheWardrobeAndPanelAsThePlayerExpects) {
    struct Case {
        const char* what;
        SkinWardrobe start;
        menu::SkinPanelAction action;
        bool save;
        std::vector<std::string> names;
        std::uint32_t worn;
        std::optional<std::uint32_t> selected;
        std::string status;
    };
    const Case cases[] = {
        {"the only skin cannot go", SkinWardrobe::starting(), act::Delete{1}, false, {"Default"}, 1, 3,
         "Wear another skin first"},
        {"the worn skin cannot go", three_skins(), act::Delete{1}, false, {"Default", "Blue", "Old"}, 1, 3,
         "Wear another skin first"},
        {"deleting moves the selection to the worn skin", three_skins(), act::Delete{3}, true, {"Default", "Blue"}, 1,
         1, ""},
        {"a gone id changes nothing", three_skins(), act::Delete{9}, false, {"Default", "Blue", "Old"}, 1, 3, ""},
        {"wear", three_skins(), act::Wear{2}, true, {"Default", "Blue", "Old"}, 2, 2, "Saved on this computer ✓"},
        {"wearing a gone id keeps the worn skin", three_skins(), act::Wear{9}, false, {"Default", "Blue", "Old"}, 1, 9,
         "Saved on this computer ✓"},
        {"pink is added and worn", SkinWardrobe::starting(), act::NewFromColour{5}, true, {"Default", "Pink"}, 2, 2,
         "Saved on this computer ✓"},
        {"a copy is selected", three_skins(), act::Duplicate{2}, true, {"Default", "Blue", "Old", "Blue copy"}, 1, 4,
         ""},
        {"a name of spaces keeps the old one", three_skins(), act::CommitRename{"   ", 2}, false,
         {"Default", "Blue", "Old"}, 1, 3, ""},
        {"a name is trimmed", three_skins(), act::CommitRename{" Red ", 2}, true, {"Default", "Red", "Old"}, 1, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinWardrobe w = c.start;
        menu::SkinPanelState panel;
        panel.selected = 3;
        panel.renaming = 2;
        auto out = skin_look::carry_out(w, panel, c.action, 100);
        EXPECT_EQ(out.save, c.save);
        EXPECT_EQ(names(w), c.names);
        EXPECT_EQ(w.equipped, c.worn);
        EXPECT_EQ(panel.selected, c.selected);
        EXPECT_EQ(status_text(panel.status), c.status);
        if (std::holds_alternative<act::CommitRename>(c.action)) {
            EXPECT_FALSE(panel.renaming);
        }
    }
}

TEST(SkinLookActions, AColourSkinHoldsThatTintAndRenameStartsFromTheName) {
    SkinWardrobe w = SkinWardrobe::starting();
    menu::SkinPanelState panel;
    skin_look::carry_out(w, panel, act::NewFromColour{1}, 100);
    EXPECT_EQ(w.active_descriptor().skin_rgba(), texture_gen::tinted_default_skin_rgba(1));
    EXPECT_EQ(w.entries.back().created, 100u);

    skin_look::carry_out(w, panel, act::StartRename{2}, 100);
    EXPECT_EQ(panel.rename_text, "Red");
    EXPECT_EQ(panel.renaming, 2u);
}

class SkinLookFile : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("morvatel-skins-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::unique_ptr<GameState> fresh_game() {
        auto gs = GameState::create(nullptr);
        gs->skins.path = root / "profile" / "skins.blob";
        return gs;
    }
    fs::path root;
};

TEST_F(SkinLookFile, AWornColourIsBackAfterARestart) {
    auto gs = fresh_game();
    skin_look::load_once(*gs);
    EXPECT_EQ(gs->skins.wardrobe, SkinWardrobe::starting());
    skin_look::carry_out(gs->skins.wardrobe, gs->skins.panel, act::NewFromColour{1}, 100);
    skin_look::persist(*gs);

    // A second entry in the same run keeps what is in memory.
    gs->skins.wardrobe = SkinWardrobe::starting();
    skin_look::load_once(*gs);
    EXPECT_EQ(gs->skins.wardrobe, SkinWardrobe::starting());

    auto again = fresh_game();
    skin_look::load_once(*again);
    EXPECT_EQ(names(again->skins.wardrobe), (std::vector<std::string>{"Default", "Red"}));
    EXPECT_EQ(again->skins.wardrobe.equipped, 2u);
}

TEST_F(SkinLookFile, AnUnreadableFileIsKeptAsideNotWrittenOver) {
    fs::create_directories(root / "profile");
    { std::ofstream(root / "profile" / "skins.blob") << "not a wardrobe"; }
    auto gs = fresh_game();
    skin_look::load_once(*gs);
    EXPECT_EQ(gs->skins.wardrobe, SkinWardrobe::starting());
    skin_look::carry_out(gs->skins.wardrobe, gs->skins.panel, act::NewFromColour{2}, 100);
    skin_look::persist(*gs);

    std::ifstream bad(root / "profile" / "skins.blob.bad");
    std::string kept((std::istreambuf_iterator<char>(bad)), {});
    EXPECT_EQ(kept, "not a wardrobe");
    auto loaded = skin_wardrobe_store::load_from_path(root / "profile" / "skins.blob");
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(names(**loaded), (std::vector<std::string>{"Default", "Green"}));
}

TEST_F(SkinLookFile, YourLookOpensThePanelAndResumingClosesIt) {
    auto gs = fresh_game();
    gs->world_in_play = true;
    gs->mode = PausedMode{};
    carry_out_pause_action(*gs, menu::pause_code::OpenLook, pause_inputs(*gs));
    EXPECT_TRUE(gs->skins.panel.open);
    EXPECT_TRUE(gs->ui.notice.empty());
    carry_out_pause_action(*gs, menu::pause_code::Resume, pause_inputs(*gs));
    EXPECT_FALSE(gs->skins.panel.open);
}

}  // namespace
}  // namespace morvatel
