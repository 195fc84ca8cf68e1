/*
 * Takes one generated village through a full round: its columns are loaded, ticks bring the
 * villagers, the world is saved and a second game opens it again. VillageWorlds sends the saves to
 * a temporary folder, so it has to be made before the first save and outlive both games. The plan
 * must be in place before the columns load, as the houses are built during loading.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/game_state.hpp"
#include "common/process_settings.hpp"
#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "world/block_ids.hpp"
#include "worldgen/villages.hpp"

namespace morvatel {
namespace {

// A seed whose village (six houses, centre (41, 65, 58)) stands next to the spawn.
constexpr std::uint32_t VILLAGE_SEED = 4739;

// The process id in the folder name keeps test runs at the same time apart, and the folder is
// emptied first in case an old one was left.
struct VillageWorlds {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvatel_village_worlds_" + std::to_string(::getpid()));
    VillageWorlds() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
        // The settings are held for the whole process, so changing the variable has no effect
        // until they are read again.
        set_process_settings(settings_from_environment());
    }
    ~VillageWorlds() {
        ::unsetenv("MORVATEL_WORLDS_DIR");
        // Read again after the variable is gone, so later tests in this process do not save into
        // the folder deleted next.
        set_process_settings(settings_from_environment());
        std::filesystem::remove_all(dir);
    }
};

std::unique_ptr<GameState> village_state() {
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 4;
    return gs;
}

void load_fully(GameState& gs) {
    gs.begin_load();
    // Loads until a step returns 0, so the checks that follow do not meet a half-loaded village.
    while (gs.step_load(64) > 0) {
    }
}

std::size_t villagers(GameState& gs) {
    std::size_t n = 0;
    gs.sim.entities.each<const MobKind>([&](Entity, const MobKind& k) { n += k.kind == MobType::Villager; });
    return n;
}

TEST(VillageWorld, TheVillageStandsAndIsPeopledThenSurvivesSaveAndLoad) {
    VillageWorlds worlds;
    auto layout = village_gen::layout_for_cell(VILLAGE_SEED, 0, 0, BiomeGenerator{VILLAGE_SEED});
    ASSERT_TRUE(layout);
    // The positions below are taken from this layout, so the test stops here if the seed no longer
    // gives the expected village.
    ASSERT_EQ(layout->centre, (BlockPos{41, 65, 58}));
    // One plan for the houses, so they leave plaques.
    std::vector<CapturedCell> cells;
    for (std::uint8_t x = 0; x < 3; ++x)
        for (std::uint8_t z = 0; z < 3; ++z) cells.push_back({x, 0, z, block::COBBLESTONE});
    // The bed at cell (1, 1, 1) is what the test later looks for at each house's corner plus one
    // on each axis.
    cells.push_back({1, 1, 1, block::BED});
    auto plan = PlanData::from_imported("Test Hut", 3, 3, 2, cells);
    plan.license = PlanLicense::CCBYSA;  // villages take only freely licensed plans
    const auto& h0 = layout->houses[0];
    const BlockPos plaque{h0.x, h0.y + 1, h0.z - 1};
    // Written before the world is entered, so that it opens with the village's seed.
    EXPECT_TRUE(save::save_world_meta("village", WorldMeta::create_at("village", 0, VILLAGE_SEED)));
    const HideoutData hideout{{300, 70, -200}, 0, -1, 2, 4, false, 24000, std::nullopt, VILLAGE_SEED};
    {
        auto gs = village_state();
        gs->enter_world("village");
        gs->sim.world.plans = {};
        gs->sim.world.plans.add(plan, {PlanCategory::Kind::SmallHouse});
        load_fully(*gs);
        const World& w = gs->sim.world;
        EXPECT_EQ(w.village_anchors.at({0, 0}), layout->centre);
        for (const auto& h : layout->houses) EXPECT_EQ(w.get_block(h.x + 1, h.y + 1, h.z + 1), block::BED);
        EXPECT_EQ(w.get_block(layout->campfire.x, layout->campfire.y + 1, layout->campfire.z), block::CAMPFIRE);
        ASSERT_TRUE(w.architect_plaques.contains(plaque));
        // Loading builds the houses but peoples none of them; the 20 ticks below bring one
        // villager per house.
        EXPECT_EQ(villagers(*gs), 0u);
        for (int i = 0; i < 20; ++i) gs->tick();
        EXPECT_EQ(villagers(*gs), layout->houses.size());
        // Placed by hand, so finding it in the second game proves that it came from the save and
        // not from the seed.
        gs->sim.world.hideouts[{0, -1}] = hideout;
        ASSERT_TRUE(gs->save_current_world());
    }
    // The first game was destroyed at the end of the block above, so nothing can pass to this one
    // except through the disk.
    auto gs = village_state();
    gs->enter_world("village");
    // Columns nobody edited are made again from the seed, with the same plans.
    gs->sim.world.plans = {};
    gs->sim.world.plans.add(plan, {PlanCategory::Kind::SmallHouse});
    load_fully(*gs);
    const World& w = gs->sim.world;
    ASSERT_TRUE(w.hideouts.contains({0, -1}));
    EXPECT_EQ(w.hideouts.at({0, -1}), hideout);
    ASSERT_TRUE(w.architect_plaques.contains(plaque));
    EXPECT_EQ(w.architect_plaques.at(plaque).derivation_chain, plan.derivation_chain);
    EXPECT_TRUE(w.populated_villages.contains({0, 0}));
}

}  // namespace
}  // namespace morvatel
