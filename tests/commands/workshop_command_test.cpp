// /ws: projects placed, painted, pumped and pinned from the chat line, and
// what is handed back for the frame to carry out.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "world/block_ids.hpp"

namespace morvatel::commands {
namespace {

using test::CommandFixture;

// Gives the text of an Error result and an empty string for every other alternative, so an empty
// expected code in the table means the line was not refused.
std::string error_code(const CommandResult& r) {
    const auto* e = std::get_if<result::Error>(&r);
    return e ? e->text : std::string();
}

// Each case runs its lines on a fresh player at (0.5, 80, 0.5) and checks the
// last answer and what the last line handed back.
TEST(WorkshopCommand, AnswersAndRefusals) {
    // 64 hex digits in mixed case. The /ws follow case expects them echoed as typed; the
    // lower-casing of the key that is handed back is checked in the next test.
    const std::string key = std::string(32, 'A') + std::string(32, 'f');
    // The rows also pin down how arguments are read. With three numbers /ws paint takes r g b,
    // with four the first one names the project, and an id that is no number, like x, falls back
    // to project #0. A bare /ws publish after a pin stages no name, so the confirm two lines later
    // is still refused.
    struct Case {
        std::vector<std::string> lines;
        std::string answer;
        std::string code;  // the refusal's result text; empty when accepted
    } cases[] = {
        {{"/ws"}, "usage: /ws place|paint|pump|deflate|pin|list|revert", "missing subcommand"},
        {{"/ws fly"}, "unknown /ws subcommand 'fly'", "unknown subcommand"},
        {{"/ws place"}, "usage: /ws place <asset>", "missing asset"},
        {{"/ws place tree"}, "unknown asset 'tree' (try flower, poppy, stone, mob:cow)", "unknown asset"},
        {{"/ws place Poppy"}, "Placed Workshop project #0 (poppy). /ws paint 0 <r> <g> <b>, then /ws pin 0.", ""},
        {{"/ws paint 1 2 3"}, "no project to paint — /ws place <asset> first", "no project"},
        {{"/ws place stone", "/ws paint 1 2"}, "usage: /ws paint [id] <r> <g> <b>  (0–255)", "need r g b"},
        {{"/ws place stone", "/ws paint 1 2 300"}, "r g b must be 0–255", "bad rgb"},
        {{"/ws place stone", "/ws paint 4 10 20 30"}, "no project #4", "no such project"},
        {{"/ws place stone", "/ws paint x 10 20 30"}, "Painted project #0 (10,20,30). /ws pin 0 to apply everywhere.", ""},
        {{"/ws pump"}, "no project — /ws place <asset> first", "no project"},
        {{"/ws place stone", "/ws deflate"}, "Project #0 unchanged (inflation 0)", ""},
        {{"/ws place stone", "/ws pin"}, "project #0 has no paint yet — /ws paint 0 <r> <g> <b> first", "nothing to pin"},
        {{"/ws place stone", "/ws paint 1 2 3", "/ws pin"}, "Pinned project #0 — every instance of that asset is reskinned.", ""},
        {{"/ws place stone", "/ws paint 1 2 3", "/ws pin", "/ws pump"}, "Project #0 unchanged (inflation 0)", ""},
        {{"/ws edit mob:cow 300"}, "Opening the painter for mob:cow — paint the faces, then Pin.", ""},
        {{"/ws edit mob:cow 99"}, "mob:cow has parts 0..", "bad part"},
        {{"/ws reshape mob:pig"}, "reshape is blocks-only in v1 (mob reshape = #19, parked)", "mob reshape unsupported"},
        {{"/ws reshape stone"}, "nothing to capture — build the new form at your feet first", "empty capture"},
        {{"/ws publish"}, "nothing to publish yet — pin a redesign first (/ws pin)", "empty override set"},
        {{"/ws place stone", "/ws paint 1 2 3", "/ws pin", "/ws publish", "/ws list", "/ws publish confirm"},
         "nothing staged to share — /ws publish <name> first", "no pending publish"},
        {{"/ws follow npub1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"}, "not a valid npub or pubkey",
         "bad pubkey"},
        {{"/ws follow"}, "usage: /ws follow <npub>", "missing npub"},
        {{"/ws follow " + key}, "Following " + key + " — their shared redesigns will show in /ws browse.", ""},
        {{"/ws adopt 0"}, "nothing to adopt at that number — /ws browse first", "no browse cache"},
        {{"/ws adopt x"}, "adopt takes a number from /ws browse", "bad id"},
        {{"/ws gallery"}, "the Wardrobe is a Workshop tool — open it inside the Workshop", "not in workshop"},
        {{"/ws list"}, "No Workshop projects yet. /ws place <asset> to start.", ""},
        {{"/ws place mob:cow", "/ws paint 9 9 9", "/ws LIST"}, "#0 Mob(Cow) inflation=0 painted (parked)", ""},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so projects, pins and staged names can't leak from one case
        // into the next.
        CommandFixture f;
        // A starting value that is not an error. Each line overwrites it, so a refusal in a setup
        // line goes unseen here and shows only through the last answer.
        CommandResult r = result::Changed{};
        for (const auto& line : c.lines) r = f.run(line);
        // Only the start of the answer is compared. That lets a row stop early, as "mob:cow has
        // parts 0.." does before the upper bound, but text after the expected part is not checked.
        EXPECT_TRUE(f.last().starts_with(c.answer)) << c.lines.back() << " → " << f.last();
        EXPECT_EQ(error_code(r), c.code) << c.lines.back();
    }
    // One answer to an adoption, and the true one: nothing is fetched here.
    CommandFixture f;
    // One blank entry is enough to make number 0 exist. With an empty browse list the same line
    // gives the "nothing to adopt" refusal from the table above.
    f.browse.push_back({});
    f.run("/ws adopt 0");
    EXPECT_EQ(f.last(), "Published redesigns are web-only — nothing is fetched here.");
}

TEST(WorkshopCommand, ProjectsAndHandBacks) {
    // One fixture serves the whole test and each step builds on the ones before: project 0 is the
    // poppy, project 1 the cow, and the pin made halfway is what publish and revert work on later.
    CommandFixture f;
    // x is negative on purpose, because that is where the two roundings differ: -0.5 truncates to
    // 0 but floors to -1. Placing uses the first and reshape, further down, the second.
    f.player.position = {-0.5f, 80.2f, 3.7f};
    f.run("/ws place poppy");
    // An ASSERT, since the lines below index projects[0] and would read past the end of an empty
    // list.
    ASSERT_EQ(f.projects.projects.size(), 1u);
    EXPECT_EQ(f.projects.projects[0].origin, (Cell3{0, 80, 3})) << "the feet truncate toward zero";
    EXPECT_TRUE(f.cheats_used);

    // Pumped to 6 and no further; deflated back to parked.
    for (int i = 0; i < 6; ++i) f.run("/ws pump 0");
    // Each pump adds one, so six of them take the inflation from 0 to 6, the top of the range.
    EXPECT_EQ(f.projects.projects[0].inflation, 6);
    EXPECT_EQ(f.projects.projects[0].state, ProjectState::BlownUp);
    // Without an id the command falls on project 0, the only one so far. The seventh pump changes
    // nothing and says so instead of failing.
    f.run("/ws pump");
    EXPECT_EQ(f.last(), "Project #0 unchanged (inflation 6)");
    // Six steps down from 6 reach 0, and at 0 the state goes back from BlownUp to Parked.
    for (int i = 0; i < 6; ++i) f.run("/ws deflate");
    EXPECT_EQ(f.projects.projects[0].state, ProjectState::Parked);

    // A mob project is painted part by part.
    f.run("/ws place mob:cow");
    // Four numbers, so the leading 1 is the project id and 10 20 30 the colour.
    f.run("/ws paint 1 10 20 30");
    // get_if gives null when the paint is not held as Mob, so the ASSERT has to come before parts
    // is used.
    const auto* parts = std::get_if<WorkshopPaint::Mob>(&f.projects.projects[1].paint.v);
    ASSERT_TRUE(parts);
    EXPECT_GT(parts->parts.size(), 1u);
    // The first value of the first face is the red that was typed, 10.
    EXPECT_EQ(parts->parts[0].second.faces[0][0], 10);

    // Pinning a painted block hands the redesign to the world.
    f.run("/ws paint 0 200 0 0");
    // The paint line above is needed first: pumping and deflating leave the poppy unpainted, and
    // an unpainted project is refused with "nothing to pin".
    EXPECT_TRUE(std::holds_alternative<result::ReapplyDesigns>(f.run("/ws pin 0")));
    EXPECT_EQ(f.projects.projects[0].state, ProjectState::Pinned);
    const DesignLibrary* poppy = f.world.adopted_overrides.set.block_library(block::FIELD_POPPY);
    ASSERT_TRUE(poppy) << "the pin goes into the player's wardrobe";
    EXPECT_TRUE(poppy->active);

    // Staging: the second name wins; "Confirm" is a name, "confirm" shares it.
    f.run("/ws publish First");
    EXPECT_NE(f.last().find("not available in this build"), std::string::npos) << "the first step already says so";
    f.run("/ws publish Second one");
    // The rest of the line is taken as the name, space included, and it replaces First.
    EXPECT_EQ(f.pending_publish, "Second one");
    f.run("/ws publish Confirm");
    EXPECT_EQ(f.pending_publish, "Confirm");
    // This works only because a name is staged and the poppy is pinned; the table shows the
    // refusal for each when it is missing.
    auto shared = f.run("/ws publish confirm");
    const auto* publish = std::get_if<result::PublishDesigns>(&shared);
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->name, "Confirm");
    EXPECT_FALSE(publish->data.empty());
    // Sharing uses up the staged name, so a second confirm would need a new /ws publish <name>.
    EXPECT_FALSE(f.pending_publish);

    // A key typed in capitals is handed on lower-cased.
    auto followed = f.run("/ws follow " + std::string(64, 'A'));
    ASSERT_TRUE(std::holds_alternative<result::FollowAuthor>(followed));
    EXPECT_EQ(std::get<result::FollowAuthor>(followed).author, std::string(64, 'a'));

    // Reshape captures from the floored feet: a block at x −1 counts.
    f.world.set_block(-1, 80, 3, block::STONE);
    // Columns are 16 blocks wide, so x -1 lies in column -1 and z 3 in column 0.
    f.world.mark_column_loaded(-1, 0);
    auto reshaped = f.run("/ws reshape poppy");
    EXPECT_TRUE(std::holds_alternative<result::ReshapeBlock>(reshaped)) << f.last();

    f.run("/ws revert");
    // Looked up again after the revert: the entry must still exist, with only its active flag
    // cleared.
    ASSERT_TRUE(f.world.adopted_overrides.set.block_library(block::FIELD_POPPY));
    EXPECT_FALSE(f.world.adopted_overrides.set.block_library(block::FIELD_POPPY)->active)
        << "revert takes the design off and keeps it in the wardrobe";
    EXPECT_EQ(f.projects.projects[0].state, ProjectState::Pinned) << "revert leaves the projects";
}

}  // namespace
}  // namespace morvatel::commands
