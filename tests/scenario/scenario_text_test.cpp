/*
 * Pins the exact text a player sees for a scenario: the HUD line, the objectives panel and the end
 * screen. States come from built-in definitions looked up by id, or from own_task() for a
 * self-made one. Tests move them on with events or set ticks, score and completed directly, since
 * the text functions read nothing but the state they are given. Clock texts follow 20 ticks to the
 * second.
 */
#include <gtest/gtest.h>

#include "scenario/builtins.hpp"
#include "scenario/scenario_text.hpp"

namespace morvatel {
namespace {

using EK = ChallengeEvent::Kind;

// The kind matters to the text: once completed, a Test task keeps a HUD line while a Challenge has
// none.
ScenarioState own_task(Objective o, ScenarioKind kind = ScenarioKind::Test) {
    ScenarioDef d;
    d.kind = kind;
    d.display_name = "My Task";
    d.objective = std::move(o);
    return ScenarioState::make(std::move(d));
}

Objective crafts(std::uint32_t n) {
    Objective o;
    o.kind = Objective::Kind::Action;
    o.event = ChallengeEvent::of(EK::CraftItem);
    o.count = n;
    return o;
}

TEST(ScenarioHudLine, ReadsTheStateOfEachObjective) {
    auto vuze = ScenarioState::make(*named_builtin_def("vuze-vore"));
    // One second into a three-minute run leaves 2:59, as this clock counts down. The 10 units of
    // work show as 16, the value an exponent of 1.2 gives.
    vuze.elapsed_ticks = 20;
    vuze.on_block_broken(10);
    EXPECT_EQ(scenario_hud_text(vuze), "\u23f1  2:59   Work 16");

    auto scav = ScenarioState::make(*named_builtin_def("scavenger"));
    // The remaining time is held at zero, so a run past its limit shows 0:00 instead of a negative
    // or wrapped clock.
    scav.elapsed_ticks = 4000;  // past the limit, not yet marked
    scav.score = 3;
    EXPECT_EQ(scenario_hud_text(scav), "\u23f1  0:00   \U0001f392 3 different");
    scav.completed = true;
    EXPECT_FALSE(scenario_hud_text(scav));

    auto rush = ScenarioState::make(*named_builtin_def("zedaru-rush"));
    // This clock counts up: 100 ticks are 5 seconds.
    rush.elapsed_ticks = 100;
    EXPECT_EQ(scenario_hud_text(rush), "\u26cf  0:05");
    rush.elapsed_ticks = 1240;
    // The find fixes the time at tick 1240, which is 62 seconds or 1:02. Moving elapsed_ticks on
    // to 5000 must not change the text.
    rush.on_zedaru_found();
    rush.elapsed_ticks = 5000;
    EXPECT_EQ(scenario_hud_text(rush), "\U0001f3c6  Rivoder Block!  1:02  \u00b7  Day 1");

    auto first = ScenarioState::make(*named_builtin_def("onboarding"));
    // Four broken blocks finish the first of four steps, so the line shows 1/4 and names the step
    // that comes next.
    for (int i = 0; i < 4; ++i) first.on_event(ChallengeEvent{.kind = EK::BreakBlock, .block = 1});
    EXPECT_EQ(scenario_hud_text(first), "\U0001f3af  First Light \u2014 wake up, dig in, and make your very first camp"
                                        "  \u00b7  1/4  \u00b7  Craft your first item");

    auto mine = own_task(crafts(2));
    mine.on_event(ChallengeEvent::of(EK::CraftItem));
    EXPECT_EQ(scenario_hud_text(mine), "\U0001f3af  My Task  \u2014  1 / 2");
    mine.on_event(ChallengeEvent::of(EK::CraftItem));
    EXPECT_EQ(scenario_hud_text(mine), "\u2705  My Task  \u2014  complete!");

    auto challenge = own_task(crafts(1), ScenarioKind::Challenge);
    challenge.on_event(ChallengeEvent::of(EK::CraftItem));
    EXPECT_FALSE(scenario_hud_text(challenge));
    EXPECT_FALSE(scenario_hud_text(ScenarioState::make(*named_builtin_def("gallery"))));
}

TEST(ObjectivesPanel, FreePlayAndScenarioForms) {
    // A null state is a valid argument and selects the free play help, which has no footer.
    auto free = objective_panel_text(nullptr);
    EXPECT_EQ(free.title, "Free play \u2014 controls");
    EXPECT_EQ(std::count(free.body.begin(), free.body.end(), '\n'), 5);
    EXPECT_TRUE(free.footer.empty());

    auto first = ScenarioState::make(*named_builtin_def("onboarding"));
    // These events carry no block, unlike those in the HUD test, and still count towards the step.
    for (int i = 0; i < 4; ++i) first.on_event(ChallengeEvent::of(EK::BreakBlock));
    auto p = objective_panel_text(&first);
    // A tick marks a finished step, an arrow the current one and a bullet those still to come. The
    // open step that needs several shows its count, (0/6), while the steps needing one show none.
    // The tip follows after a blank line.
    EXPECT_EQ(p.body,
              "\u2713 1. Dig up 4 blocks\n\u279c 2. Craft your first item\n\u2022 3. Place 6 blocks to build a "
              "shelter  (0/6)\n\u2022 4. Cook a meal on the campfire\n\nTavrik's tip: Stuck? Hold left-click on a "
              "block until it pops, then open your inventory with E to craft. Right-click puts blocks back down.");
    EXPECT_EQ(p.footer, "Steps done:  1 / 4");

    auto five = own_task(crafts(5));
    five.on_event(ChallengeEvent::of(EK::CraftItem));
    five.on_event(ChallengeEvent::of(EK::CraftItem));
    // A single objective gets the arrow and the count but no step number.
    EXPECT_EQ(objective_panel_text(&five).body, "\u279c Craft 5 items  (2/5)");
    EXPECT_EQ(join_tip("a", "b"), "a\n\nTavrik's tip: b");
    // The brief title is the part before the spaced dash.
    EXPECT_EQ(brief_title("Campfire Cook \u2014 roast a meal and eat your fill"), "Campfire Cook");
}

TEST(ScenarioEndScreen, HeadingAndDetail) {
    auto scav = ScenarioState::make(*named_builtin_def("scavenger"));
    scav.score = 1;
    EXPECT_EQ(end_screen_text(scav).detail, "1 different thing collected!");
    // Only 1 takes the singular, so 0 reads "things".
    scav.score = 0;
    EXPECT_EQ(end_screen_text(scav).detail, "0 different things collected!");
    auto vuze = ScenarioState::make(*named_builtin_def("vuze-vore"));
    vuze.score = 16;
    EXPECT_EQ(end_screen_text(vuze).heading, "Time's up!");
    EXPECT_EQ(end_screen_text(vuze).detail, "16 work done");
    auto rush = ScenarioState::make(*named_builtin_def("zedaru-rush"));
    // The time comes from completed_at_tick, not from elapsed_ticks, which is still at its start
    // here: 1240 / 20 = 62 seconds.
    rush.completed_at_tick = 1240;
    EXPECT_EQ(end_screen_text(rush).heading, "Rivoder Block \u2014 the founding!");
    EXPECT_EQ(end_screen_text(rush).detail, "1:02   \u00b7   Day 1");
    auto quarry = ScenarioState::make(*named_builtin_def("mine"));
    EXPECT_EQ(end_screen_text(quarry).heading, "Challenge complete!");
    EXPECT_EQ(end_screen_text(quarry).detail, quarry.def.display_name);
    // Only a finished timed run or challenge ends on a screen.
    EXPECT_FALSE(end_screen_up(quarry));
    // The end screen waits for the completed flag, although its text can be asked for earlier, as
    // above.
    quarry.completed = true;
    EXPECT_TRUE(end_screen_up(quarry));
    auto mine = own_task(crafts(0));
    mine.completed = true;
    EXPECT_FALSE(end_screen_up(mine));
}

}  // namespace
}  // namespace morvatel
