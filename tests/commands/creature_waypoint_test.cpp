// Mob commands' answers, map pins and the nearest market.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "world/block_ids.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// Checks the mob, waypoint and market commands through the text they print, the result they hand
// back and the marks they set. Each test drives one CommandFixture through a series of lines, and
// later steps lean on earlier ones: the waypoint added first is the one listed, visited and
// removed. Spawning and placing are judged by the returned position alone, since dispatch hands
// back a result that names the mob and the spot.
TEST(MobCommands, SpawnAndPlaceFindTheirSpot) {
    CommandFixture f;
    f.player.position = {10.0f, 80.0f, 4.0f};
    auto r = f.run("/spawn Cow");
    ASSERT_TRUE(std::holds_alternative<result::SpawnMob>(r));
    // The spot is two blocks east of the player: x 10 + 2 = 12, with y and z unchanged. The answer
    // prints the mob's id in lower case although "Cow" was typed.
    EXPECT_EQ(std::get<result::SpawnMob>(r).pos, (std::array<float, 3>{12, 80, 4}));
    EXPECT_EQ(f.last(), "Spawned cow at (12.0, 80.0, 4.0)");
    EXPECT_TRUE(f.cheats_used && f.lost_pure_survival);
    // An unemployed villager, to be given a trade by a workstation beside it.
    r = f.run("/spawn villager");
    ASSERT_TRUE(std::holds_alternative<result::SpawnMob>(r));
    EXPECT_EQ(std::get<result::SpawnMob>(r).mob, MobType::Villager);
    f.run("/spawn fox");
    EXPECT_TRUE(f.last().starts_with("unknown mob: 'fox' (try cow, pig,"));
    f.run("/summon");
    EXPECT_EQ(f.last(), "usage: /spawn <mob_id>");

    // A cliff two blocks east whose top is at y 70; over pure air the player's height stays.
    f.world.mark_column_loaded(0, 0);
    // Stone fills y 0 to 70 at x 12, exactly where x 10 + 2 lands, so the donkey stands on top at
    // 71 and not at the player's 80.
    for (int y = 0; y <= 70; ++y) f.world.set_block(12, y, 4, block::STONE);
    r = f.run("/place donkey");
    ASSERT_TRUE(std::holds_alternative<result::PlaceAnimal>(r));
    EXPECT_EQ(std::get<result::PlaceAnimal>(r).pos[1], 71.0f);
    EXPECT_EQ(std::get<result::PlaceAnimal>(r).mob, MobType::Donkey);
    EXPECT_TRUE(f.cheats_used);
    // From x 30 the spot is x 32, away from the stone, so 64.5 comes back unrounded.
    f.player.position = {30.0f, 64.5f, 4.0f};
    r = f.run("/anchor fox");
    EXPECT_EQ(std::get<result::PlaceAnimal>(r).pos[1], 64.5f);
    f.run("/place dragon");
    EXPECT_EQ(f.last(), "unknown mob: 'dragon' — try cow, pig, sheep, chicken, horse, donkey, mule, rabbit, fox, cat, parrot");
    f.run("/place");
    EXPECT_EQ(f.last(), "usage: /place <mob_id>  (e.g. /place donkey)");

    // A stray argument makes this an error, and an error leaves the world unmarked.
    EXPECT_TRUE(test::is_error(f.run("/killall now")));
    EXPECT_FALSE(f.cheats_used);
    EXPECT_TRUE(std::holds_alternative<result::KillAllMobs>(f.run("/killall")));
    EXPECT_TRUE(f.cheats_used && f.lost_pure_survival);
    EXPECT_TRUE(std::holds_alternative<result::ClearDroppedItems>(f.run("/clearground")));
    EXPECT_TRUE(f.cheats_used);
    EXPECT_TRUE(std::holds_alternative<result::SpawnCart>(f.run("/cart")));
}

TEST(WaypointCommand, AddListRemoveAndTeleport) {
    CommandFixture f;
    f.run("/wp list");
    EXPECT_EQ(f.last(), "No waypoints set.");
    // Coordinates are floored, not cut towards zero: 12.7 gives 12 and -7.2 gives -8, where
    // cutting would give -7.
    f.player.position = {12.7f, 64.0f, -7.2f};
    EXPECT_TRUE(test::is_changed(f.run("/wp add Home Base")));
    EXPECT_EQ(f.last(), "Waypoint 'Home Base' set at (12, 64, -8)");
    EXPECT_TRUE(f.cheats_used);
    f.run("/wp add   ");
    EXPECT_EQ(f.last(), "usage: /waypoint add <name>");

    // Listing changes nothing, so it leaves the world unmarked.
    EXPECT_TRUE(test::is_unchanged(f.run("/wp LIST")));
    EXPECT_EQ(f.last(), "• Home Base [pin] (12, 64, -8)");
    EXPECT_FALSE(f.cheats_used);

    // Moved away so that the later teleport has a visible effect.
    f.player.position = {0, 90, 0};
    f.run("/wp tp Home Base");
    EXPECT_EQ(f.last(), "Waypoint teleport is creative-only.");
    // Only this flag is switched; play_mode stays Survival, and the teleport still goes through.
    f.creative = true;
    f.run("/wp tp home base");
    // The player lands in the middle of the stored block, not where the waypoint was set: 12 + 0.5
    // = 12.5 and -8 + 0.5 = -7.5. The name matches in any case, and the answer repeats it as
    // typed.
    EXPECT_EQ(f.player.position, (std::array<float, 3>{12.5f, 64.0f, -7.5f}));
    EXPECT_EQ(f.last(), "Teleported to 'home base'");

    f.run("/wp remove home base");
    EXPECT_EQ(f.last(), "Removed waypoint 'home base'");
    f.run("/wp remove home base");
    EXPECT_EQ(f.last(), "No waypoint named 'home base'");
    f.run("/wp show");
    EXPECT_EQ(f.last(), "usage: /waypoint add <name> | list | remove <name> | tp <name>");
}

TEST(MarketCommand, NamesTheNearestHubAndItsDirection) {
    CommandFixture f;
    f.run("/market");
    EXPECT_EQ(f.last(), "No markets found. Place a Market Bell to start one.");
    f.player.position = {0.0f, 70.0f, 0.0f};
    MarketHubData far, near;
    far.bell = {100, 70, 0};
    near.bell = {0, 70, 0};
    // The far hub comes first, so taking the first entry would fail the test.
    f.world.market_hubs = {far, near};
    f.player.position = {0.0f, 70.0f, 12.5f};
    f.run("/market");
    // The bell lies at z 0 and the player at z 12.5, so it is towards -z, which is north. The
    // distance 12.5 rounds up to 13.
    EXPECT_EQ(f.last(), "Nearest market: 13 blocks north");
    f.player.position = {-10.0f, 70.0f, -10.0f};
    f.run("/market");
    // Ten blocks along both axes make about 14.14, printed as 14, so the distance is rounded to
    // the nearest block and not always up.
    EXPECT_EQ(f.last(), "Nearest market: 14 blocks south-east");
    f.player.position = {0.0f, 70.0f, 0.0f};
    f.run("/market");
    // On the bell itself there is no direction to tell, and north is the answer.
    EXPECT_EQ(f.last(), "Nearest market: 0 blocks north");
}

}  // namespace
}  // namespace morvatel::commands
