// Designs in a running game: which sets are drawn on entering a world, and
// the wardrobe reaching the disk without losing a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/design_actions.hpp"
#include "app/game_state.hpp"
#include "save/world_meta.hpp"
#include "world/block_ids.hpp"
#include "world/wardrobe_store.hpp"

namespace morvatel {
namespace {

// A headless game in a working folder of its own, where "profile" lives.
struct Fixture {
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("morvatel-designs-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<GameState> gs;

    Fixture() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        gs = GameState::create(nullptr);
    }
    ~Fixture() {
        std::filesystem::current_path(old_cwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void pin(std::uint16_t block, std::uint32_t rgba) {
        NamedDesign d;
        d.name = "pin";
        d.faces = AuthoredFaces::solid(rgba);
        gs->sim.world.adopted_overrides.add_block_design(block, std::move(d), FIRST_DESIGN_LAYER);
        design_actions::personal_changed(*gs);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) design_actions::tick(*gs);
    }
    bool saved() const { return std::filesystem::exists(dir / "profile" / "wardrobe.blob"); }
    bool drawn(std::uint16_t block) const { return gs->sim.world.overrides.block_layers.contains({block, 0}); }
};

OverrideSet world_set(std::uint16_t block) {
    OverrideSet s;
    DesignLibrary lib;
    NamedDesign d;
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
    f.ticks(99);
    EXPECT_FALSE(f.saved());
    f.ticks(1);
    ASSERT_TRUE(f.saved());
    EXPECT_FALSE(f.gs->designs_dirty);
    EXPECT_EQ(wardrobe_store::load(), f.gs->sim.world.adopted_overrides.set);
}

TEST(DesignActions, FailedSaveIsTriedAgainAtTheNextMark) {
    Fixture f;
    std::ofstream(f.dir / "profile") << "in the way";  // the folder cannot be made
    f.pin(block::STONE, 0xff0000ffu);
    f.ticks(200);
    EXPECT_TRUE(f.gs->designs_dirty);
    std::filesystem::remove(f.dir / "profile");
    f.ticks(199);
    EXPECT_FALSE(f.saved());
    f.ticks(1);
    EXPECT_TRUE(f.saved());
    EXPECT_FALSE(f.gs->designs_dirty);
}

TEST(DesignActions, EnteringAWorldKeepsAnUnsavedChange) {
    Fixture f;
    f.pin(block::STONE, 0xff0000ffu);
    f.ticks(50);
    design_actions::enter_world(*f.gs, WorldMeta{});
    EXPECT_TRUE(f.saved());
    EXPECT_TRUE(f.drawn(block::STONE));
    ASSERT_TRUE(f.gs->sim.world.adopted_overrides.set.block_library(block::STONE));
}

TEST(DesignActions, WorldDesignsWinAndRememberOffDrawsNeither) {
    Fixture f;
    f.pin(block::STONE, 0xff0000ffu);
    design_actions::flush(*f.gs);
    WorldMeta meta;
    meta.world_override = *world_set(block::STONE).to_blob_bytes();

    design_actions::enter_world(*f.gs, meta);
    ASSERT_TRUE(f.drawn(block::STONE));
    const auto& pixels = f.gs->sim.world.overrides.pixels;
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0][0], 0xff);  // the world's magenta, not the player's red
    EXPECT_EQ(pixels[0][2], 0xff);

    save_remember(false);
    design_actions::enter_world(*f.gs, meta);
    EXPECT_FALSE(f.drawn(block::STONE));
    EXPECT_TRUE(f.gs->micro_models.contains(block::CORNFLOWER));

    // A corrupt world blob is skipped; the player's designs still show.
    save_remember(true);
    meta.world_override = std::vector<std::uint8_t>{2, 1};
    design_actions::enter_world(*f.gs, meta);
    EXPECT_TRUE(f.drawn(block::STONE));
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
    design_actions::personal_changed(*f.gs);
    EXPECT_TRUE(f.gs->micro_models.contains(block::DIRT));
    EXPECT_TRUE(f.gs->micro_models.contains(block::BUTTERCUP));
}

}  // namespace
}  // namespace morvatel
