// A scenario started from the lobby gets a world of its own: its folder, what
// is wiped or kept, and the install on the first play tick.
#include <gtest/gtest.h>

#include "entered_world.hpp"
#include "temp_worlds.hpp"

#include "app/experience_world.hpp"
#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "commands/builtins.hpp"
#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "scenario/builtins.hpp"
#include "scenario/trials.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using experience_world::Launch;

// Letters are lowered and each run of other characters becomes one hyphen, with none left at the
// ends; a name with nothing usable becomes "x". U+212A, the Kelvin sign, lowers to a plain k,
// while é counts as a separator, hence "k-l-9". Names that differ only in case or punctuation
// share a slug, so a folder's name alone cannot tell whose world it is.
TEST(ExperienceWorld, FolderNames) {
    struct Case {
        const char* name;
        const char* slug;
    };
    const Case cases[] = {
        {"Campfire Cook \u2014 roast a meal and eat your fill", "exp-campfire-cook-roast-a-meal-and-eat-your-fill"},
        {"campfire COOK: roast a meal, and eat your fill!", "exp-campfire-cook-roast-a-meal-and-eat-your-fill"},
        {"?!\u2014", "exp-x"},
        {"", "exp-x"},
        {"\u212a\u00e9l 9", "exp-k-l-9"},
        {"--a--b--", "exp-a-b"},
    };
    for (const Case& c : cases) EXPECT_EQ(experience_world::slug(c.name), c.slug) << c.name;
}

// Writes metadata only. The name "Someone's" and seed 3 differ from what a scenario would write,
// so a test can see whether the folder was overwritten. The mark is the display name of the
// scenario that owns the world; without one it is a player's own.
void make_world(const std::string& folder, std::optional<std::string> mark) {
    WorldMeta meta = WorldMeta::create_at("Someone's", 0, 3);
    meta.experience = std::move(mark);
    ASSERT_TRUE(save::save_world_meta(folder, meta));
}

TEST(ExperienceWorld, OnlyTheScenariosOwnFolderIsReusedOrResumed) {
    ScenarioDef reuse = *named_builtin_def("eat");
    const std::string slug = experience_world::slug(reuse.display_name);
    {
        // Each block has its own worlds folder, so folders made in one case do not take names in
        // the next.
        test::TempWorlds worlds;
        auto p = experience_world::plan(reuse, 7);
        EXPECT_EQ(p.folder, slug);
        EXPECT_EQ(p.launch, Launch::Fresh);
        EXPECT_FALSE(p.exists);
    }
    {
        // A player's world that happens to carry the name is left alone.
        test::TempWorlds worlds;
        make_world(slug, std::nullopt);
        make_world(slug + "-2", "Some other trial");
        // The plain slug belongs to a player and "-2" to another scenario, so the first free name
        // is "-3".
        auto p = experience_world::plan(reuse, 7);
        EXPECT_EQ(p.folder, slug + "-3");
        EXPECT_EQ(p.launch, Launch::Fresh);
        ASSERT_TRUE(experience_world::prepare(reuse, p));
        EXPECT_EQ(save::load_world_meta(slug).display_name, "Someone's");
        EXPECT_EQ(save::load_world_meta(slug + "-3").experience, reuse.display_name);
    }
    {
        test::TempWorlds worlds;
        make_world(slug, reuse.display_name);
        auto p = experience_world::plan(reuse, 7);
        EXPECT_EQ(p.folder, slug);
        EXPECT_EQ(p.launch, Launch::FreshWipe);
        ASSERT_TRUE(experience_world::prepare(reuse, p));
        // The old name is gone, and the seed is the scenario's own or else the 7 given to plan,
        // not the 3 from the earlier world.
        const WorldMeta fresh = save::load_world_meta(slug);
        EXPECT_EQ(fresh.display_name, reuse.display_name);
        EXPECT_EQ(fresh.seed, reuse.arena_seed.value_or(7));
        EXPECT_TRUE(fresh.commands_enabled);
    }
    {
        test::TempWorlds worlds;
        ScenarioDef rush = *named_builtin_def("zedaru-rush");
        const std::string rush_slug = experience_world::slug(rush.display_name);
        make_world(rush_slug, rush.display_name);
        auto p = experience_world::plan(rush, 7);
        // A folder marked as its own gave FreshWipe above but gives Resume here, so the choice
        // depends on the scenario's definition as well as on the mark.
        EXPECT_EQ(p.launch, Launch::Resume);
        EXPECT_EQ(p.folder, rush_slug);
    }
    {
        // KeepNew never writes over a folder, marked or not.
        test::TempWorlds worlds;
        ScenarioDef keep = reuse;
        keep.arena_mode = ArenaMode::KeepNew;
        // The seed becomes part of the folder name as eight hex digits: 180 is 0xb4, giving
        // "-000000b4". Once that folder exists the next plan adds "-2", although the mark matches.
        keep.arena_seed = 180;
        EXPECT_EQ(experience_world::plan(keep, 7).folder, slug + "-000000b4");
        make_world(slug + "-000000b4", keep.display_name);
        auto p = experience_world::plan(keep, 7);
        EXPECT_EQ(p.folder, slug + "-000000b4-2");
        EXPECT_EQ(p.launch, Launch::Fresh);
    }
}

TEST(ExperienceWorld, LobbyStartInstallsTheChallengeAndItsArena) {
    test::TempWorlds worlds;
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 2;
    gs->hud.ui.lobby = std::make_unique<MenuState>(MenuState::create());
    ScenarioDef def = *named_builtin_def("eat");
    ASSERT_TRUE(def.arena);
    carry_out_menu_action(*gs, menu_action::StartScenario{def});
    EXPECT_EQ(gs->world_session.name, experience_world::slug(def.display_name));
    test::load_fully(*gs);
    EXPECT_FALSE(gs->scenario.state) << "nothing runs before the first play tick";
    const auto& p = gs->players.slots[0].position;
    // Taken before the first tick, because the arena is laid out from where the player stands when
    // it is installed. Floor matters at negative coordinates: -0.5 belongs to block -1, while a
    // bare cast would give 0.
    const std::array<int, 3> origin{static_cast<int>(std::floor(p[0])), static_cast<int>(std::floor(p[1])),
                                    static_cast<int>(std::floor(p[2]))};
    gs->tick();
    ASSERT_TRUE(gs->scenario.state);
    EXPECT_EQ(gs->scenario.state->def.display_name, def.display_name);
    EXPECT_FALSE(gs->scenario.pending);
    const ArenaBlock& first = def.arena->blocks.front();
    EXPECT_EQ(gs->sim.world.get_block(origin[0] + first.at[0], origin[1] + first.at[1], origin[2] + first.at[2]),
              *commands::give::resolve_item(first.block, 1)->item.block_id());
    std::size_t authored = 0, expected = 0;
    // A count of 0 still stands for one creature, so counts of 0 and 3 would make 4 expected
    // entities.
    for (const ArenaMob& m : def.arena->mobs) expected += std::max<std::size_t>(m.count, 1);
    gs->sim.entities.each<const Authored>([&](Entity, const Authored&) { ++authored; });
    EXPECT_EQ(authored, expected);
    gs->tick();
    EXPECT_EQ(gs->scenario.state->def.display_name, def.display_name) << "installed once";
}

TEST(ExperienceWorld, TheArenaTraderBartersBreadForStone) {
    test::TempWorlds worlds;
    auto gs = GameState::create(nullptr);
    gs->display.settings.render_distance = 2;
    gs->hud.ui.lobby = std::make_unique<MenuState>(MenuState::create());
    ScenarioDef def = *named_builtin_def("vendor-sale");
    ASSERT_TRUE(def.arena);
    carry_out_menu_action(*gs, menu_action::StartScenario{def});
    test::load_fully(*gs);
    const auto& p = gs->players.slots[0].position;
    const std::array<int, 3> origin{static_cast<int>(std::floor(p[0])), static_cast<int>(std::floor(p[1])),
                                    static_cast<int>(std::floor(p[2]))};
    gs->tick();
    int vendors = 0;
    for (const ArenaBlock& b : def.arena->blocks) {
        // The arena names its blocks as text, so each name goes through the give command's item
        // lookup before it can be compared with a block id.
        if (commands::give::resolve_item(b.block, 1)->item.block_id() != block::VENDOR_BLOCK) continue;
        ++vendors;
        const BlockPos at{origin[0] + b.at[0], origin[1] + b.at[1], origin[2] + b.at[2]};
        const VendorData* v = gs->sim.world.vendor_at(at);
        ASSERT_NE(v, nullptr);
        // The whole record is compared, so the fields not set here must still have their default
        // values in the placed vendor.
        VendorData want;
        want.owner = VendorOwner::npub("arena-trader");
        want.mode = VendorMode::Barter;
        want.goods = ItemStack{Item::material(MaterialId::Bread), 1};
        want.barter_request = ItemStack{Item::block(block::STONE), 1};
        want.stock = 9;
        want.bundle_size = 1;
        EXPECT_EQ(*v, want);
    }
    // Without this count the test would also pass for an arena with no vendor, since the loop
    // would then check nothing.
    EXPECT_EQ(vendors, 1);
}

}  // namespace
}  // namespace morvatel
