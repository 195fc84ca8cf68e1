// What the clock, mode, player and listing commands answer and change.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "world/block_ids.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// A day has 24000 ticks and each hour 1000, starting from midnight at tick 0. Tick 7500 is
// therefore 07:30, and in 12999 the 999 left over come to 59.94 minutes, shown as 59.
TEST(TimeCommands, AnswerAndSetTheClock) {
    struct Case {
        std::uint32_t clock;
        std::string line;
        std::string answer;
        std::uint32_t clock_after;
    };
    // 23999 is the last tick accepted, and 24000 is refused. At 20 ticks a second a day lasts 1200
    // seconds; at speed 64 that is 18.75, printed as 18.
    const std::vector<Case> cases = {
        {7500, "/time", "Time: 07:30 (tick 7500), speed 1x", 7500},
        {12999, "/time GET", "Time: 12:59 (tick 12999), speed 1x", 12999},
        {999, "/time", "Time: 00:59 (tick 999), speed 1x", 999},
        {5, "/time set NOON", "Time set to 12000", 12000},
        {5, "/time set +500", "Time set to 500", 500},
        {5, "/time set 23999", "Time set to 23999", 23999},
        {5, "/time set 24000", "tick must be in 0..24000", 5},
        {5, "/time set -1", "can't parse '-1' as a time", 5},
        {5, "/time set 99999999999", "can't parse '99999999999' as a time", 5},
        {5, "/time set", "usage: /time set <day|noon|night|midnight|0..23999>", 5},
        {5, "/time reset", "unknown subcommand: reset", 5},
        {5, "/time speed", "usage: /time speed <1..64>", 5},
        {5, "/time speed 0", "speed must be 1..64", 5},
        {5, "/time speed 65", "speed must be 1..64", 5},
        {5, "/time speed x2", "can't parse 'x2' as a number", 5},
        {5, "/time speed 64", "Time speed set to 64x (day length ≈ 18s)", 5},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.time_of_day = c.clock;
        f.run(c.line);
        EXPECT_EQ(f.last(), c.answer) << c.line;
        // Refused lines must leave the clock where it was, and so must the speed commands.
        EXPECT_EQ(f.time_of_day, c.clock_after) << c.line;
    }
    CommandFixture f;
    // A plus sign is accepted. The speed is then put back to 1 by hand so that /timestep reports
    // the full 1200 seconds.
    f.run("/time speed +2");
    EXPECT_EQ(f.time_speed, 2u);
    f.time_speed = 1;
    f.run("/timestep");
    EXPECT_EQ(f.answer(), (std::vector<std::string>{"world_time_step = 1x", "day length ≈ 1200s @ 20 TPS",
                                                    "use /time speed N to change"}));
}

// cheats_used, ever_creative and lost_pure_survival describe the latest run, not the whole life of
// the fixture. That is why they can be false again after the second command.
TEST(GamemodeCommand, SwitchesModeFlightAndMarks) {
    CommandFixture f;
    EXPECT_TRUE(test::is_changed(f.run("/gm c")));
    EXPECT_EQ(f.play_mode, PlayMode::Creative);
    EXPECT_TRUE(f.creative && f.player.flying && f.cheats_used && f.ever_creative && f.lost_pure_survival);

    // Asking for the current mode changes nothing and must mark nothing, even though the mode is
    // creative.
    EXPECT_TRUE(test::is_unchanged(f.run("/gm creative")));
    EXPECT_EQ(f.last(), "already in creative");
    EXPECT_FALSE(f.cheats_used || f.ever_creative || f.lost_pure_survival);

    // The number, and the four-letter short form players type.
    for (std::string line : {std::string("/gm 3"), "/gm " + std::string("spectator").substr(0, 4)}) {
        // Back to survival, so that both spellings cause a real switch and not the "already in"
        // answer.
        f.play_mode = PlayMode::Survival;
        f.run(line);
        EXPECT_EQ(f.play_mode, PlayMode::Spectator);
        EXPECT_TRUE(f.player.flying);
        // Spectator flies as creative does, but counts neither as creative nor as ever having been
        // creative.
        EXPECT_FALSE(f.creative);
        EXPECT_FALSE(f.ever_creative);
    }
    f.run("/gm x");
    EXPECT_EQ(f.last(), "unknown mode: x (survival|creative|adventure|spectator)");

    // Without an argument the command toggles, so two calls lead back to the starting value, off.
    f.run("/ki");
    f.run("/ki");
    EXPECT_FALSE(f.world.keep_inventory);
    f.run("/ki on");
    EXPECT_EQ(f.last(), "Keep-inventory is now ON — items stay on death");
    f.run("/ki maybe");
    EXPECT_EQ(f.last(), "usage: /keepinventory [on|off] (got 'maybe')");
}

TEST(PlayerCommands, TeleportReadsThreeFiniteNumbersWithinTheWorldsReach) {
    struct Case {
        std::string line;
        std::string answer;
    };
    // The limits themselves are inside: 1000000 and 320 are accepted. 1e99 is a valid number but
    // too large for a float, so it falls under the finite check and not the range check. The wrong
    // number of arguments is reported before any of them is read.
    const std::vector<Case> cases = {
        {"/tp 10 64.3 -3", "Teleported to (10.0, 64.3, -3.0)"},
        {"/tp 1e6 320 -1e6", "Teleported to (1000000.0, 320.0, -1000000.0)"},
        {"/tp 5e6 70 0", "(5000000.0, 70.0, 0.0) is outside the world's reach: x and z from -1000000 to 1000000, y "
                         "from -64 to 320"},
        {"/tp 0 320.5 0", "(0.0, 320.5, 0.0) is outside the world's reach: x and z from -1000000 to 1000000, y from "
                          "-64 to 320"},
        {"/tp 0 -65 0", "(0.0, -65.0, 0.0) is outside the world's reach: x and z from -1000000 to 1000000, y from -64 "
                        "to 320"},
        {"/tp 1 2", "usage: /tp <x> <y> <z>"},
        {"/tp 1 2 3 4", "usage: /tp <x> <y> <z>"},
        {"/tp a 2 3", "all three coordinates must be numbers"},
        {"/tp inf 2 3", "coordinates must be finite (no NaN/inf)"},
        {"/tp NaN 2 3", "coordinates must be finite (no NaN/inf)"},
        {"/tp 1e99 2 3", "coordinates must be finite (no NaN/inf)"},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        // A velocity other than zero makes the effect visible: a teleport must stop the player,
        // and a refusal must leave the motion alone.
        f.player.velocity = {1, 2, 3};
        f.run(c.line);
        EXPECT_EQ(f.last(), c.answer) << c.line;
        bool moved = c.answer.starts_with("Teleported");
        // One comparison serves both outcomes, with the wanted one taken from the answer text.
        EXPECT_EQ(f.player.velocity == (std::array<float, 3>{0, 0, 0}), moved) << c.line;
    }
    CommandFixture f;
    f.run("/spawnpoint 0 80 0");
    EXPECT_EQ(f.player.spawn_point, (std::array<float, 3>{0, 80, 0}));
    f.run("/spawnpoint 1 2");
    EXPECT_EQ(f.last(), "usage: /spawnpoint [<x> <y> <z>]");
    // A spawn the next load would drop is never set.
    f.run("/spawnpoint 0 400 0");
    EXPECT_EQ(f.last(), "(0.0, 400.0, 0.0) is outside the world's reach: x and z from -1000000 to 1000000, y from -64 "
                        "to 320");
    // Still the point set by the first command; neither refused line may touch it.
    EXPECT_EQ(f.player.spawn_point, (std::array<float, 3>{0, 80, 0}));
}

// The order of commands matters here, since each one starts from the state the one before it left:
// hurt, healed, then dead.
TEST(PlayerCommands, HealAndKill) {
    CommandFixture f;
    f.player.health = 7.5f;
    f.run("/heal");
    // Full health is 20, so 7.5 leaves 12.5 to restore.
    EXPECT_EQ(f.last(), "Restored 12.5 HP");
    EXPECT_TRUE(f.cheats_used && f.lost_pure_survival);
    EXPECT_TRUE(test::is_unchanged(f.run("/heal")));
    EXPECT_EQ(f.last(), "already at full health");
    // Healing at full health is no change, so this run sets no mark.
    EXPECT_FALSE(f.cheats_used);

    EXPECT_TRUE(test::is_changed(f.run("/kill")));
    EXPECT_EQ(f.last(), "You died.");
    // The kill leaves the death pending with 40 ticks on its timer, which is two seconds at 20
    // ticks a second.
    EXPECT_TRUE(f.player.dead && f.player.death_pending);
    EXPECT_EQ(f.player.death_ticks, 40u);
    EXPECT_TRUE(f.cheats_used && f.lost_pure_survival);
    // Once dead, a second kill and a heal are both refused with an answer of their own.
    f.run("/kill");
    EXPECT_EQ(f.last(), "already dead");
    f.run("/heal");
    EXPECT_EQ(f.last(), "can't heal — you're dead. Wait for respawn or click Respawn.");

    // Invulnerability stops the damage: nothing happens and nothing is marked.
    CommandFixture g;
    g.player.invulnerable_ticks = 5;
    EXPECT_TRUE(test::is_unchanged(g.run("/kill")));
    EXPECT_EQ(g.last(), "Nothing happened — you are briefly invulnerable.");
    EXPECT_EQ(g.lines.back().kind, ChatLineKind::Info);
    EXPECT_FALSE(g.player.dead || g.cheats_used || g.lost_pure_survival);
    EXPECT_EQ(g.player.health, 20.0f);
}

TEST(ListingCommands, PrintTheirTables) {
    CommandFixture f;
    f.run("/armour");
    auto armour = f.answer();
    // Five materials with four pieces and one set total each make 25 lines, and the count line is
    // the 26th. So index 4 holds the first total and index 24 the fifth.
    ASSERT_EQ(armour.size(), 26u);
    EXPECT_EQ(armour[0], "  Leather Helmet — 1 pts, durability 36");
    EXPECT_EQ(armour[4], "    (full Leather set: 7 pts)");
    EXPECT_EQ(armour[24], "    (full Zedaru set: 24 pts)");
    EXPECT_EQ(armour[25], "20 armour pieces listed.");

    f.run("/tools");
    auto tools = f.answer();
    // 33 tools and the count line. The two rows below are searched for by content, so their place
    // in the table may change.
    ASSERT_EQ(tools.size(), 34u);
    EXPECT_NE(std::ranges::find(tools, "  Bow — atk 1.0, mine_speed 2.0, durability 59"), tools.end());
    EXPECT_NE(std::ranges::find(tools, "  Zedaru Axe — atk 10.0, mine_speed 9.0, durability 2031"), tools.end());
    EXPECT_EQ(tools.back(), "33 tools listed.");

    f.run("/recipes IRON");
    // Recipe rows are indented by two spaces and have a colon after the name; cutting between the
    // two leaves the name and skips the heading and count lines.
    std::vector<std::string> names;
    for (const auto& l : f.answer())
        if (l.starts_with("  ")) names.push_back(l.substr(2, l.find(':') - 2));
    // The filter ignores case and looks beyond the recipe's name, since Shears and Market Stall
    // match "IRON" too.
    EXPECT_EQ(names, (std::vector<std::string>{"Blueprint Paper", "Flint and Steel", "Shears", "Helmet (armour)",
                                               "Iron Block", "Market Stall", "Village Bell", "Iron Ingot"}));
    EXPECT_EQ(f.last(), "(8 recipes shown)");
    f.run("/recipes");
    EXPECT_EQ(f.last(), "(49 recipes shown)");
    f.run("/recipes kite");
    // A single match uses the singular word.
    EXPECT_EQ(f.last(), "(1 recipe shown)");
    EXPECT_TRUE(test::is_unchanged(f.run("/recipes zzz")));
    // Even without a match the answer has three lines, the last saying so.
    EXPECT_EQ(f.answer().size(), 3u);
    EXPECT_EQ(f.last(), "No recipes match 'zzz'.");

    f.run("/mobs");
    // One heading line and 30 mobs.
    EXPECT_EQ(f.answer().size(), 31u);
    EXPECT_EQ(f.answer()[0], "30 mob types:");

    f.run("/biomes");
    auto biomes = f.answer();
    ASSERT_EQ(biomes.size(), 11u);
    EXPECT_NE(std::ranges::find(biomes, "  Desert — surface=sand, trees=[], density=0.0"), biomes.end());

    // Here the coordinates are cut towards zero, so -0.7 is reported as 0, while /buildguide
    // rounds down.
    f.player.position = {-0.7f, 70, 3.2f};
    f.run("/biome");
    EXPECT_TRUE(f.last().starts_with("Biome at (0, 3): ")) << f.last();
    f.run("/biome 100 abc");
    EXPECT_EQ(f.last(), "usage: /biome [x] [z] — coordinates must be integers");
}


// Both commands only read the held item, so each run must come back unchanged and without a cheat
// mark.
TEST(ItemInfoCommands, AnswerForTheHeldItem) {
    struct Case {
        std::optional<Item> held;
        std::string tier;
        std::string value;
    };
    // Rows that end in "trade value " leave the number open, because the value is compared by its
    // start only. Air has a tier like any block, yet cannot be traded.
    const std::vector<Case> cases = {
        {std::nullopt, "Hold an item to see its complexity tier.", "Hold an item to see its trade value."},
        {Item::material(MaterialId::Cake), "Cake: complexity tier 5", "Cake: trade value "},
        {Item::block(block::STONE), "Stone: complexity tier 0", "Stone: trade value 1"},
        {Item::block(block::AIR), "Air: complexity tier 0", "Air: not tradeable"},
        {Item::armour(ArmourSlot::Chestplate, ArmourMaterial::Diamond, 10), "Diamond Chestplate: complexity tier 4",
         "Diamond Chestplate: trade value "},
        {Item::tool_new(ToolType::Axe, ToolMaterial::Iron), "Iron Axe: complexity tier 2", "Iron Axe: trade value 8"},
    };
    for (const Case& c : cases) {
        CommandFixture f;
        // The slot stays empty for the first case, which must give the two hints.
        if (c.held) f.player.inventory.slots[0] = ItemStack{*c.held, 1};
        EXPECT_TRUE(test::is_unchanged(f.run("/ctier")));
        EXPECT_EQ(f.last(), c.tier);
        EXPECT_TRUE(test::is_unchanged(f.run("/tradevalue")));
        EXPECT_TRUE(f.last().starts_with(c.value)) << f.last();
        EXPECT_FALSE(f.cheats_used);
    }
    // Only the hotbar counts as held.
    CommandFixture f;
    // hotbar_slot points at a slot that does hold stone, but 9 lies outside the hotbar, so the
    // answer is the one for an empty hand.
    f.player.inventory.slots[9] = ItemStack{Item::block(block::STONE), 1};
    f.player.hotbar_slot = 9;
    f.run("/tvalue");
    EXPECT_EQ(f.last(), "Hold an item to see its trade value.");
}

}  // namespace
}  // namespace morvatel::commands
