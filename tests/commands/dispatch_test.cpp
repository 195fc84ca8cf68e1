// Dispatch: name and alias lookup, the operator gate, the cheat mark and /help.
#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// Checks what dispatch does around a command: finding it, refusing it, echoing the line and
// marking the world. This stub hands back a preset result and touches nothing, so whatever a test
// sees besides that result comes from dispatch or the registry. The refusal and help tests use the
// built-in commands of CommandFixture instead, because they check real names, levels and texts.
class Fixed final : public Command {
public:
    Fixed(std::string_view name, std::vector<std::string_view> aliases, CommandResult r, bool cheat = true)
        : name_(name), aliases_(std::move(aliases)), result_(std::move(r)), cheat_(cheat) {}
    std::string_view name() const override { return name_; }
    // The span views the member vector, so it holds only as long as the command lives.
    std::span<const std::string_view> aliases() const override { return aliases_; }
    std::string_view help() const override { return "fixed"; }
    std::string_view usage() const override { return "/fixed"; }
    // Level 0 keeps the operator gate out of the tests that use this stub.
    std::uint8_t min_op_level() const override { return 0; }
    bool is_cheat() const override { return cheat_; }
    CommandResult execute(CommandContext&, std::span<const std::string>) const override { return result_; }

private:
    // A view, not a copy: the text passed in must outlive the command, which the string literals
    // used here do.
    std::string_view name_;
    std::vector<std::string_view> aliases_;
    CommandResult result_;
    bool cheat_;
};

TEST(Dispatch, NamesAndAliasesResolveWhateverTheirCase) {
    CommandFixture f;
    f.run("/help");
    // Compared without the echo, which repeats each line as typed and so would differ between
    // "/help" and "/?".
    const auto listing = f.answer();
    for (std::string_view line : {"/HELP", "/?"}) {
        f.run(line);
        EXPECT_EQ(f.answer(), listing) << line;
    }
    // An alias in mixed case; the mode is written through the context into the fixture.
    f.run("/Gm c");
    EXPECT_EQ(f.play_mode, PlayMode::Creative);
}

TEST(Dispatch, RefusalsEchoTheLineThenTheError) {
    struct Case {
        std::string line;
        std::uint8_t level;
        std::string error;
    };
    // The quoted empty word is a command with an empty name, hence the bare slash in its error.
    // /time exists but needs more than level 0, so it is denied and not called unknown. The bad
    // escape is the error reported for /say, even though no name in the registration order is
    // "say".
    const std::vector<Case> cases = {
        {"/nosuch", 1, "unknown command: /nosuch"},
        {"/feedback hello", 1, "unknown command: /feedback"},
        {"/\"\"", 1, "unknown command: /"},
        {"/time", 0, "permission denied: /time"},
        {"   ", 1, "empty input"},
        {"hello", 1, "not a command (must start with /)"},
        {"/say \"a\\qb\"", 1, "bad escape sequence"},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.op_level = c.level;
        auto r = f.run(c.line);
        // Exactly two lines, the echo and the error; asserted because both are indexed below.
        ASSERT_EQ(f.lines.size(), 2u) << c.line;
        EXPECT_EQ(f.lines[0].text, c.line);
        EXPECT_EQ(f.lines[0].kind, ChatLineKind::Echo);
        EXPECT_EQ(f.lines[1].text, c.error);
        EXPECT_EQ(f.lines[1].kind, ChatLineKind::Error);
        ASSERT_TRUE(test::is_error(r));
        EXPECT_EQ(std::get<result::Error>(r).text, c.error);
    }
    // The gate works per command: level 0 is refused /time above but may still read the seed.
    CommandFixture f;
    f.op_level = 0;
    f.run("/seed");
    EXPECT_EQ(f.last(), "Seed: 1234");
}

TEST(Dispatch, ReRegisteringKeepsTheNamesPlaceAndANameBeatsAnAlias) {
    CommandRegistry reg;
    reg.register_command(std::make_unique<Fixed>("one", std::vector<std::string_view>{}, result::Changed{}));
    reg.register_command(std::make_unique<Fixed>("two", std::vector<std::string_view>{"one"}, result::Unchanged{}));
    // The second "one" replaces the first and keeps its place ahead of "two". The three commands
    // carry different results, so KillAllMobs below shows that neither the replaced command nor
    // the alias of "two" answered.
    reg.register_command(std::make_unique<Fixed>("one", std::vector<std::string_view>{}, result::KillAllMobs{}));
    EXPECT_EQ(reg.order(), (std::vector<std::string>{"one", "two"}));
    World world;
    std::uint32_t t = 0, s = 1;
    bool creative = false, cheats = false, ever = false, lost = false;
    PlayMode mode = PlayMode::Survival;
    std::vector<CommandSlot> slots;
    std::vector<ChatLine> lines;
    // Built by hand because the fixture would fill the registry with the built-in commands and so
    // the order checked above. There are no player slots, which is enough for a stub that ignores
    // its context.
    CommandContext ctx{world, t, s, creative, mode, slots, lines, reg, cheats, ever, lost, 0, 0, 0, 1};
    EXPECT_TRUE(std::holds_alternative<result::KillAllMobs>(dispatch::dispatch("/one", ctx, reg)));
}

TEST(Dispatch, OnlyChangingResultsOfCheatCommandsMarkTheWorld) {
    // One row for each alternative of CommandResult, in the variant's own order, with whether it
    // marks the world when a cheat command returns it.
    const std::vector<std::pair<CommandResult, bool>> cases = {
        {result::Changed{}, true},           {result::Error{"x"}, false},
        {result::Unchanged{}, false},        {result::KillAllMobs{}, true},
        {result::SpawnMob{}, true},          {result::PlaceAnimal{}, true},
        {result::SpawnCart{}, true},         {result::ClearDroppedItems{}, true},
        {result::RegionChanged{}, false},    {result::StartBuildGuide{}, false},
        {result::StopBuildGuide{}, false},   {result::StartScenario{}, false},
        {result::ReapplyDesigns{}, false},   {result::CommitLockedCell{}, false},
        {result::ReshapeBlock{}, false},     {result::OpenPainter{}, false},
        {result::SetMannequinAnimation{}, false}, {result::PublishDesigns{}, true},
        {result::FollowAuthor{}, false},     {result::ListFollowing{}, false},
        {result::BrowseDesigns{}, false},    {result::AdoptDesign{}, true},
        {result::OpenWardrobe{}, false},     {result::StartTrial{}, false},
        {result::StopTrial{}, false},
    };
    // A result type added to the variant fails here until it gets a row, which forces a decision
    // on whether it marks the world.
    ASSERT_EQ(cases.size(), std::variant_size_v<CommandResult>);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The row number must equal the variant index, so a swapped or doubled row is caught even
        // when the count is right.
        ASSERT_EQ(cases[i].first.index(), i);
        for (bool cheat : {true, false}) {
            CommandFixture f;
            f.registry.register_command(std::make_unique<Fixed>("fixed", std::vector<std::string_view>{}, cases[i].first, cheat));
            f.run("/fixed");
            // Both conditions are needed: Changed from a command that is no cheat leaves the mark
            // clear, and so does Error from a cheat command.
            EXPECT_EQ(f.cheats_used, cheat && cases[i].second) << "variant " << i;
        }
    }
}

TEST(Help, ListsWhatTheCallerMayRunInRegistrationOrder) {
    CommandFixture f;
    EXPECT_EQ(f.registry.order(),
              (std::vector<std::string>{"help",      "time",       "gamemode",   "keepinventory", "waypoint",
                                        "we",        "buildguide", "import",     "exhibit",       "tp",
                                        "seed",      "clear",      "give",       "spawnpoint",    "heal",
                                        "kill",      "killall",    "spawn",      "place",         "spawncart",
                                        "clearitems", "biome",     "complexitytier", "tradevalue", "recipes",
                                        "mobs",      "biomes",     "tools",      "armour",        "reach",
                                        "timestep",  "market",     "scenario",   "trial",         "ws",
                                        "bug",       "idea",       "mailbox"}));
    f.run("/help");
    auto lines = f.answer();
    // The two extra lines are the heading and the closing hint, so at the fixture's level 1 every
    // registered command is listed.
    ASSERT_EQ(lines.size(), f.registry.order().size() + 2);
    EXPECT_EQ(lines.front(), "Available commands:");
    EXPECT_EQ(lines.back(), "type /help <command> for usage details");
    // The help text starts 12 characters after the slash: "help" is followed by 8 blanks, "tp" by
    // 10.
    EXPECT_EQ(lines[1], "  /help        List commands or show help for one");
    EXPECT_NE(std::ranges::find(lines, "  /tp          Teleport to coordinates"), lines.end());
    // A name as long as the column gets only the two blanks before its help.
    EXPECT_NE(std::ranges::find(lines, "  /complexitytier  Print the complexity tier of the held item"), lines.end());

    f.op_level = 0;
    f.run("/help");
    std::vector<std::string> names;
    // Cuts the name out of a row: 3 skips the two blanks and the slash, and the search for the
    // next blank starts there too. In "  /tp          Teleport" that blank is at 5, so 5 - 3 = 2
    // characters give "tp". The heading and the hint lack the prefix and drop out.
    for (const auto& l : f.answer())
        if (l.starts_with("  /")) names.push_back(l.substr(3, l.find(' ', 3) - 3));
    EXPECT_EQ(names, (std::vector<std::string>{"help", "waypoint", "buildguide", "import", "seed", "biome",
                                               "complexitytier", "tradevalue", "recipes", "mobs", "biomes", "tools",
                                               "armour", "reach", "timestep", "market", "trial", "bug", "idea", "mailbox"}));
}

TEST(Help, ShowsOneCommandByNameOrAlias) {
    CommandFixture f;
    const std::vector<std::string> gm = {"/gamemode — Switch play mode: survival, creative, adventure, spectator",
                                         "usage: /gamemode <survival|creative|adventure|spectator> | /gm <s|c|a|sp>",
                                         "aliases: gm"};
    // Leading slashes are dropped from the argument, and an alias in any case leads to the same
    // page as the full name.
    for (std::string_view line : {"/help //GM", "/help gamemode"}) {
        f.op_level = 0;  // reading help needs no level
        f.run(line);
        EXPECT_EQ(f.answer(), gm) << line;
    }
    f.run("/help seed");
    // Without aliases the third line is left out, not printed empty.
    EXPECT_EQ(f.answer().size(), 2u);
    f.run("/help place");
    EXPECT_EQ(f.last(), "aliases: placemob, anchor");
    // An unknown name is an error here too, with the same wording dispatch uses for an unknown
    // command.
    EXPECT_TRUE(test::is_error(f.run("/help nosuch")));
    EXPECT_EQ(f.last(), "unknown command: /nosuch");
    EXPECT_TRUE(test::is_error(f.run("/help feedback")));
}

}  // namespace
}  // namespace morvatel::commands
