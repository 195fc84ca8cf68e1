// Designs in a running game: which sets are drawn on entering a world, and
// the wardrobe reaching the disk without losing a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/design_actions.hpp"
#include "app/menu_flow.hpp"
#include "app/game_state.hpp"
#include "save/world_meta.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block_ids.hpp"
#include "world/wardrobe_store.hpp"

namespace morvatel {
namespace {

// A headless game in a working folder of its own, where "profile" lives.
struct Fixture {
    // Read before the constructor changes the working folder, so the destructor can go back to it.
    std::filesystem::path old_cwd = std::filesystem::current_path();
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("morvatel-designs-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<GameState> gs;

    Fixture() {
        // Fixtures made one after another in the same test share this path, so each starts by
        // emptying it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The profile is found relative to the working folder, so the change has to come before
        // the game is created.
        std::filesystem::current_path(dir);
        gs = GameState::create(nullptr);
    }
    ~Fixture() {
        std::filesystem::current_path(old_cwd);
        std::error_code ec;
        // The error_code form reports a failure instead of throwing, which matters in a
        // destructor.
        std::filesystem::remove_all(dir, ec);
    }
    // Adds a one-colour design to the player's own wardrobe and reports the change.
    // personal_changed then brings the drawn set up to date and marks the wardrobe as unsaved.
    void pin(std::uint16_t block, std::uint32_t rgba) {
        NamedDesign d;
        d.name = "pin";
        d.faces = AuthoredFaces::solid(rgba);
        gs->sim.world.adopted_overrides.add_block_design(block, std::move(d), FIRST_DESIGN_LAYER);
        design_actions::personal_changed(*gs);
    }
    // Runs only the design tick and not the whole game, so n counts directly against the 200-tick
    // wait.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) design_actions::tick(*gs);
    }
    bool saved() const { return std::filesystem::exists(dir / "profile" / "wardrobe.blob"); }
    // Looks in the merged set that is drawn, not in adopted_overrides: a design can be in the
    // wardrobe and still not be drawn.
    bool drawn(std::uint16_t block) const { return gs->sim.world.overrides.block_layers.contains({block, 0}); }
};

OverrideSet world_set(std::uint16_t block) {
    OverrideSet s;
    DesignLibrary lib;
    NamedDesign d;
    // Colours hold red in the lowest byte, so this is red ff, green 00, blue ff: magenta, which
    // differs from the red used by pin in the blue byte.
    d.faces = AuthoredFaces::solid(0xffff00ffu);
    lib.push_design(std::move(d));
    s.block_designs.emplace_back(block, std::move(lib));
    return s;
}

TEST(DesignActions, WardrobeSavedTwoHundredTicksAfterTheFirstChange) {
    Fixture f;
    f.pin(block::STONE, 0xff0000ffu);
    EXPECT_TRUE(f.drawn(block::STONE));
    f.ticks(100);
    f.pin(block::DIRT, 0xff00ff00u);  // a second change does not restart the wait
    // 100 + 99 = 199 ticks since the first change, one short of the save. Had the second change
    // restarted the wait, the next single tick would save nothing.
    f.ticks(99);
    EXPECT_FALSE(f.saved());
    f.ticks(1);
    ASSERT_TRUE(f.saved());
    EXPECT_FALSE(f.gs->workshop.designs_dirty);
    // Reads the file back and compares the whole set, so the later dirt design must be in it too.
    EXPECT_EQ(wardrobe_store::load(), f.gs->sim.world.adopted_overrides.set);
}

TEST(DesignActions, FailedSaveIsTriedAgainAtTheNextMark) {
    Fixture f;
    std::ofstream(f.dir / "profile") << "in the way";  // the folder cannot be made
    f.pin(block::STONE, 0xff0000ffu);
    // The 200th tick tries to save and fails. The dirty flag has to stay set, or the change would
    // never be written.
    f.ticks(200);
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
    std::filesystem::remove(f.dir / "profile");
    // The obstacle is gone, but the next try comes only after another full 200 ticks, not on the
    // following tick.
    f.ticks(199);
    EXPECT_FALSE(f.saved());
    f.ticks(1);
    EXPECT_TRUE(f.saved());
    EXPECT_FALSE(f.gs->workshop.designs_dirty);
}

TEST(DesignActions, EnteringAWorldKeepsAnUnsavedChange) {
    Fixture f;
    f.pin(block::STONE, 0xff0000ffu);
    f.ticks(50);
    // Only 50 ticks have passed, so the file can come from nothing but this call. It has to write
    // the change out and not lose it to an older wardrobe from disk.
    design_actions::enter_world(*f.gs, WorldMeta{});
    EXPECT_TRUE(f.saved());
    EXPECT_TRUE(f.drawn(block::STONE));
    ASSERT_TRUE(f.gs->sim.world.adopted_overrides.set.block_library(block::STONE));
}

// The last change before a way out or a Save is on disk at once, not 200
// ticks later: a closed window or a crash would lose it.
TEST(DesignActions, WardrobeSavedOnEveryWayOutAndEverySave) {
    namespace pc = menu::pause_code;
    struct Case {
        const char* way;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*act)(GameState&);
    };
    const Case cases[] = {
        {"closing the window",
         [](GameState& gs) {
             gs.mode = PlayingMode{};
             close_window(gs);
         }},
        {"the pause menu's Save",
         [](GameState& gs) {
             gs.mode = PausedMode{};
             carry_out_pause_action(gs, pc::Save, pause_inputs(gs));
         }},
        {"Save and Quit",
         [](GameState& gs) {
             gs.mode = PausedMode{};
             carry_out_pause_action(gs, pc::SaveAndQuit, pause_inputs(gs));
         }},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.pin(block::STONE, 0xff0000ffu);
        // Far short of 200, so a saved file must be the work of the action and not of the timer.
        f.ticks(10);
        c.act(*f.gs);
        EXPECT_TRUE(f.saved()) << c.way;
        EXPECT_FALSE(f.gs->workshop.designs_dirty) << c.way;
        EXPECT_EQ(wardrobe_store::load(), f.gs->sim.world.adopted_overrides.set) << c.way;
    }
}

TEST(DesignActions, WorldDesignsWinAndRememberOffDrawsNeither) {
    Fixture f;
    f.pin(block::STONE, 0xff0000ffu);
    // Puts the red design on disk, so that entering the world has both a personal and a world
    // design for stone to choose from.
    design_actions::flush(*f.gs);
    WorldMeta meta;
    meta.world_override = *world_set(block::STONE).to_blob_bytes();

    design_actions::enter_world(*f.gs, meta);
    ASSERT_TRUE(f.drawn(block::STONE));
    const auto& pixels = f.gs->sim.world.overrides.pixels;
    // One layer for two designs of the same block: the losing one is not loaded at all.
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0][0], 0xff);  // the world's magenta, not the player's red
    // Byte 2 is what tells them apart: ff in the magenta, 00 in the red. Byte 0 is ff in both.
    EXPECT_EQ(pixels[0][2], 0xff);

    // The setting is read on entering, so the world has to be entered again before it shows.
    save_remember(false);
    design_actions::enter_world(*f.gs, meta);
    EXPECT_FALSE(f.drawn(block::STONE));
    // The built-in flower models do not depend on the setting and must still be there when no
    // designs are drawn.
    EXPECT_TRUE(f.gs->workshop.micro_models.contains(block::CORNFLOWER));

    // A corrupt world blob is skipped; the player's designs still show.
    save_remember(true);
    meta.world_override = std::vector<std::uint8_t>{2, 1};
    design_actions::enter_world(*f.gs, meta);
    EXPECT_TRUE(f.drawn(block::STONE));
    // A blue byte of 00 shows that this is the player's red again.
    EXPECT_EQ(f.gs->sim.world.overrides.pixels[0][2], 0x00);
}

TEST(DesignActions, ReshapedBlockBecomesAMicroModelAndFlowersStay) {
    Fixture f;
    NamedDesign d;
    d.name = "shape";
    MicroModelData m;
    m.voxels = {{0, 0, 0, block::STONE}};
    d.micro_model = m;
    f.gs->sim.world.adopted_overrides.add_block_design(block::DIRT, std::move(d), FIRST_DESIGN_LAYER);
    // Rebuilds the micro models from the wardrobe; the built-in flowers have to be put back along
    // with the reshaped block.
    design_actions::personal_changed(*f.gs);
    EXPECT_TRUE(f.gs->workshop.micro_models.contains(block::DIRT));
    EXPECT_TRUE(f.gs->workshop.micro_models.contains(block::BUTTERCUP));
}

TEST(DesignActions, ReshapeAddsNumberedShapeDesignsAndRefusesMisfits) {
    Fixture f;
    // Makes a plan of a single plank. Width and cell position are set apart, so a plan can claim
    // less room than its cell needs.
    auto plan = [](std::uint8_t width, std::uint8_t rx) {
        PlanData p;
        p.width = width;
        p.height = p.depth = 1;
        p.cells = {{rx, 0, 0, block::OAK_PLANKS}};
        return p;
    };
    EXPECT_TRUE(design_actions::reshape_block(*f.gs, plan(1, 0), block::STONE));
    EXPECT_TRUE(design_actions::reshape_block(*f.gs, plan(4, 3), block::STONE));
    const DesignLibrary* lib = f.gs->sim.world.adopted_overrides.set.block_library(block::STONE);
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(lib->designs.size(), 2u);
    EXPECT_EQ(lib->designs[0].name, "Design 1");
    EXPECT_EQ(lib->designs[1].name, "Design 2");
    // The newest shape becomes the active one, while the earlier stays in the library.
    EXPECT_EQ(lib->active, lib->designs[1].id);
    // A reshape sets the form only and carries no painted faces.
    EXPECT_FALSE(lib->designs[1].faces);
    ASSERT_TRUE(lib->designs[1].micro_model);
    EXPECT_EQ(lib->designs[1].micro_model->voxels, (std::vector<MicroVoxel>{{3, 0, 0, block::OAK_PLANKS}}));
    EXPECT_TRUE(f.gs->workshop.micro_models.contains(block::STONE));
    EXPECT_TRUE(f.gs->workshop.designs_dirty);

    // Too wide for the block, and a cell outside the width it claims.
    const OverrideSet before = f.gs->sim.world.adopted_overrides.set;
    EXPECT_FALSE(design_actions::reshape_block(*f.gs, plan(17, 0), block::DIRT));
    EXPECT_FALSE(design_actions::reshape_block(*f.gs, plan(1, 16), block::DIRT));
    // A refusal must come before anything is added: the set stays equal, with no empty library
    // left for dirt.
    EXPECT_EQ(f.gs->sim.world.adopted_overrides.set, before);
    EXPECT_FALSE(f.gs->workshop.micro_models.contains(block::DIRT));
}

TEST(DesignActions, PinningABlownUpBlock) {
    Fixture f;
    WorkshopProjects& list = f.gs->sim.workshop_projects;
    // Adds a project already blown up and locked, with the given edit, and returns the id that
    // pin_block_project takes. No edit means that the block was never touched.
    auto project = [&](WorkshopTarget target, std::optional<EditBuffer> edit) {
        const std::uint32_t id = workshop::add(list, target, 0, {0, 70, 0});
        WorkshopProject* p = workshop::find(list, id);
        p->blow_up = BlowUp{.phase = BlowUpPhase::Locked};
        p->edit = std::move(edit);
        return id;
    };
    auto toast = [&] { return f.gs->hud.play.toast ? f.gs->hud.play.toast->text : std::string(); };
    const WorkshopTarget stone{WorkshopTarget::Block{block::STONE}};
    EditBuffer painted = EditBuffer::filled(block::STONE);
    EditBuffer carved = painted;
    // Marked as sculpted with every cell cleared: there is an edit, but no shape left to pin.
    carved.sculpted = true;
    carved.cells = {};

    const std::uint32_t red = project(stone, painted);
    design_actions::pin_block_project(*f.gs, red);
    EXPECT_EQ(toast(), "Pinned \u2014 every block of that type now wears your design.");
    // A successful pin sends the balloon from Locked to Shrinking; a refused one stays Locked, as
    // checked below.
    EXPECT_EQ(workshop::find(list, red)->blow_up->phase, BlowUpPhase::Shrinking);
    EXPECT_TRUE(f.drawn(block::STONE));
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
    // Read back from the saved world, so pinning must write the cheats mark to disk and not just
    // set it in memory.
    EXPECT_TRUE(save::load_world_meta(f.gs->world_session.name).cheats_used);
    design_actions::pin_block_project(*f.gs, project(stone, painted));
    const DesignLibrary* lib = f.gs->sim.world.adopted_overrides.set.block_library(block::STONE);
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(lib->designs.size(), 2u);
    EXPECT_EQ(lib->designs[0].name, "Design 1");
    EXPECT_EQ(lib->designs[1].name, "Design 2");

    // Refusals leave the wardrobe and the balloon as they were.
    const OverrideSet before = f.gs->sim.world.adopted_overrides.set;
    // Leaves room for 511 more layers, which is too few for the painted block. The cap stays in
    // force for the later cases, which must still give their own reasons.
    f.gs->workshop.texture_layer_cap = static_cast<std::uint32_t>(f.gs->sim.world.overrides.pixels.size()) + 511;
    const struct {
        const char* what;
        WorkshopTarget target;
        std::optional<EditBuffer> edit;
        std::string says;
    } refusals[] = {
        {"too many layers", stone, painted, design_actions::PIN_TOO_MANY_LAYERS},
        {"empty sculpt", stone, carved, "Nothing to pin \u2014 the sculpt is empty."},
        {"untouched", stone, std::nullopt, "Nothing to pin yet \u2014 paint or sculpt the blown-up block first."},
        {"a mob", WorkshopTarget{WorkshopTarget::Mob{MobType::Cow}}, painted, "Pin: only blocks can be pinned (v1)."},
    };
    // Every case gets a project of its own, so the phase checked is not left over from an earlier
    // pin.
    for (const auto& r : refusals) {
        const std::uint32_t id = project(r.target, r.edit);
        design_actions::pin_block_project(*f.gs, id);
        EXPECT_EQ(toast(), r.says) << r.what;
        EXPECT_EQ(workshop::find(list, id)->blow_up->phase, BlowUpPhase::Locked) << r.what;
        EXPECT_EQ(f.gs->sim.world.adopted_overrides.set, before) << r.what;
    }
}

TEST(DesignActions, AdoptionArrivesInactiveAndIsSavedLater) {
    Fixture f;
    auto toast = [&] { return f.gs->hud.play.toast ? f.gs->hud.play.toast->text : std::string(); };
    // The lobby hands the design over; nothing is entered, the next tick adopts it.
    f.gs->mode = MenuMode{};
    carry_out_menu_action(*f.gs, menu_action::AdoptSkin{std::vector<std::uint8_t>{1}});
    // The single byte sent before this is no usable design, and it must not keep the good one from
    // being taken.
    carry_out_menu_action(*f.gs, menu_action::AdoptSkin{*world_set(block::STONE).to_blob_bytes()});
    EXPECT_TRUE(std::holds_alternative<MenuMode>(f.gs->mode));
    EXPECT_EQ(toast(), "Skin adopted \u2014 it'll appear when you enter a world.");
    EXPECT_EQ(f.gs->sim.world.adopted_overrides.set.block_library(block::STONE), nullptr);
    // The full game tick is needed here: it adopts the waiting design and also runs the design
    // tick.
    f.gs->tick();
    EXPECT_FALSE(f.gs->workshop.pending_adopted_design);
    EXPECT_EQ(toast(), "Adopted into your Wardrobe \u2014 open it (K) and Set active to wear it.");
    const DesignLibrary* lib = f.gs->sim.world.adopted_overrides.set.block_library(block::STONE);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->designs.size(), 1u);
    // Unlike a pinned design, an adopted one is not worn until the player sets it active.
    EXPECT_FALSE(lib->active);
    EXPECT_TRUE(f.gs->workshop.designs_dirty);
    f.ticks(198);  // the adopting tick counted the first
    EXPECT_FALSE(f.saved());
    // 1 + 198 + 1 = 200 ticks, counting the one that adopted the design.
    f.ticks(1);
    EXPECT_TRUE(f.saved());

    // A blob from a newer game is refused with its own words and changes nothing.
    const OverrideSet before = f.gs->sim.world.adopted_overrides.set;
    f.gs->workshop.pending_adopted_design = std::vector<std::uint8_t>{9};
    // Called directly, with no tick around it, so any change to the set or the dirty flag would
    // come from the adoption alone.
    design_actions::adopt_pending(*f.gs);
    EXPECT_NE(toast().find("newer than supported"), std::string::npos) << toast();
    EXPECT_EQ(f.gs->sim.world.adopted_overrides.set, before);
    EXPECT_FALSE(f.gs->workshop.designs_dirty);
}

}  // namespace
}  // namespace morvatel
