/*
 * Checks how a scenario's state turns events and fixed steps into progress, score and completion,
 * and how its task lines are worded. The small builders put objectives together by hand, and
 * running() wraps one in a definition and starts a fresh state from it. The state tests then feed
 * on_event, on_fixed_step and on_block_broken in a chosen order and read the public counters back.
 * The two label tests need no state, because they turn events and definitions straight into text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scenario/scenario_state.hpp"

namespace morvatel {
namespace {

using EK = ChallengeEvent::Kind;
using OK = Objective::Kind;

Objective action(EK k, std::uint32_t n) {
    Objective o;
    o.kind = OK::Action;
    o.event = ChallengeEvent::of(k);
    o.count = n;
    return o;
}
Objective group(OK k, std::vector<Objective> steps) {
    Objective o;
    o.kind = k;
    o.steps = std::move(steps);
    return o;
}
Objective timed(std::uint32_t t) {
    Objective o;
    o.kind = OK::Timed;
    o.ticks = t;
    return o;
}
// The defaults keep scoring out of the way: no score rule, and an exponent of 1.0 that leaves work
// unchanged. A test names only the setting it is about.
ScenarioState running(Objective o, Scoring s = Scoring::None, float exponent = 1.0f) {
    ScenarioDef d;
    d.display_name = "My Task";
    d.objective = std::move(o);
    d.scoring = s;
    d.work_exponent = exponent;
    return ScenarioState::make(std::move(d));
}
const ChallengeEvent CRAFT = ChallengeEvent::of(EK::CraftItem);
const ChallengeEvent EAT = ChallengeEvent::of(EK::EatFood);

// A count of 0 is already met, so the event need not match: EAT completes a KillMob objective.
// completed_at_tick takes the elapsed_ticks of that moment, here 7.
TEST(ScenarioState, ActionOfZeroCompletesOnAnyEvent) {
    auto s = running(action(EK::KillMob, 0));
    s.elapsed_ticks = 7;
    s.on_event(EAT);
    EXPECT_TRUE(s.completed);
    EXPECT_EQ(s.completed_at_tick, 7u);
}

TEST(ScenarioState, SequenceStopsAtAStepThatCannotFinish) {
    auto s = running(group(OK::Sequence, {action(EK::CraftItem, 1), timed(5), action(EK::EatFood, 1)}));
    s.on_event(EAT);  // a later step's event waits its turn
    EXPECT_EQ(s.step_counts, (std::vector<std::uint32_t>{0, 0, 0}));
    s.on_event(CRAFT);
    // Events do not finish the Timed step in the middle, so these three stop there and the third
    // step stays at 0. Progress reads 1 of 3, and current_step(), which counts from zero, is 1.
    for (int i = 0; i < 3; ++i) s.on_event(EAT);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.step_counts, (std::vector<std::uint32_t>{1, 0, 0}));
    EXPECT_EQ(s.objective_progress(), std::pair(1u, 3u));
    EXPECT_EQ(s.current_step(), 1u);
}

// One event advances one step, even when two steps want the same kind. Three crafts are therefore
// needed for counts of 1 and 2.
TEST(ScenarioState, ChecklistGivesAnEventToTheFirstOpenMatchOnly) {
    auto s = running(group(OK::Checklist, {action(EK::CraftItem, 1), action(EK::CraftItem, 2), action(EK::EatFood, 1)}));
    s.on_event(CRAFT);
    EXPECT_EQ(s.step_counts, (std::vector<std::uint32_t>{1, 0, 0}));
    // Step 0 is full, so this craft passes on to step 1, which needs two and stays open at 1.
    s.on_event(CRAFT);
    s.on_event(EAT);
    EXPECT_EQ(s.step_counts, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_FALSE(s.completed);
    s.on_event(CRAFT);
    EXPECT_TRUE(s.completed);
    EXPECT_EQ(s.progress_summary(), std::pair(3u, 3u));
}

TEST(ScenarioState, BreedingPatternWithAnOffspringMatchesOnlyThatKind) {
    Objective o = action(EK::BreedAnimals, 1);
    // Setting offspring narrows the pattern. A breeding event for a Cow, or one that names no
    // offspring, then leaves the count alone.
    o.event.offspring = MobType::Mule;
    auto s = running(o);
    s.on_event(ChallengeEvent{.kind = EK::BreedAnimals, .offspring = MobType::Cow});
    s.on_event(ChallengeEvent{.kind = EK::BreedAnimals});
    EXPECT_FALSE(s.completed);
    s.on_event(ChallengeEvent{.kind = EK::BreedAnimals, .offspring = MobType::Mule});
    EXPECT_TRUE(s.completed);
}

TEST(ScenarioState, TimedEndsOnItsLastStepAndStops) {
    auto s = running(timed(3600), Scoring::Work);
    bool ended_early = false;
    // The result is gathered over the first 3599 steps, so an end even one step early would show.
    // Step 3600 is the one that returns true.
    for (int i = 0; i < 3599; ++i) ended_early |= s.on_fixed_step({});
    EXPECT_FALSE(ended_early);
    EXPECT_TRUE(s.on_fixed_step({}));
    EXPECT_TRUE(s.completed);
    // After completion the clock and the score are frozen: this step does not make 3601, and the
    // 10 units of work add nothing although the run scores Work.
    s.on_fixed_step({});
    s.on_block_broken(10);
    EXPECT_EQ(s.elapsed_ticks, 3600u);
    EXPECT_EQ(s.score, 0u);
}

TEST(ScenarioState, WorkIsRaisedToTheExponent) {
    struct Case {
        float e;
        std::uint64_t w, added;
    } cases[] = {
        {1.2f, 10, 16}, {1.0f, 10, 10}, {0.0f, 7, 1}, {1.2f, 0, 0},
        {8.0f, 1ull << 40, std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<float>::infinity(), 2, 256},  // counts as 8
        {-3.0f, 9, 1},
    };
    for (const auto& c : cases) {
        auto s = running(timed(10), Scoring::Work, c.e);
        s.on_block_broken(c.w);
        EXPECT_EQ(s.score, c.added) << c.e << " " << c.w;
    }
    // The running total must saturate as well as the single power. Plain unsigned addition of two
    // maxima would wrap to one below the maximum.
    auto s = running(timed(10), Scoring::Work, 8.0f);
    s.on_block_broken(1ull << 40);
    s.on_block_broken(1ull << 40);
    EXPECT_EQ(s.score, std::numeric_limits<std::uint64_t>::max());
}

// The score is the number of different kinds held at some time in the run, not the number held
// now. Losing kind 1 does not lower it, and finding it again does not raise it.
TEST(ScenarioState, VarietyCountsEachKindOnce) {
    auto s = running(timed(100), Scoring::InventoryVariety);
    s.on_fixed_step({1, 2});
    s.on_fixed_step({2});  // a kind dropped ...
    s.on_fixed_step({1, 2});  // ... and picked up again
    EXPECT_EQ(s.score, 2u);
}

TEST(ScenarioState, ResumedCompletedStateCountsNothing) {
    ScenarioDef d;
    d.objective = action(EK::CraftItem, 2);
    // The arguments are the elapsed ticks, the completed flag and the completion tick. The craft
    // matches the objective, so only the completed flag keeps the count at 0.
    auto s = ScenarioState::resume(d, 500, true, 420);
    s.on_event(CRAFT);
    EXPECT_EQ(s.step_counts[0], 0u);
    EXPECT_EQ(s.completed_at_tick, 420u);
    EXPECT_EQ(s.elapsed_ticks, 500u);
}

TEST(ScenarioTasks, EventLabelsAtOneAndMany) {
    struct Case {
        EK k;
        const char *one, *three;
    } cases[] = {
        {EK::BreakBlock, "Break 1 block", "Break 3 blocks"},
        {EK::PlaceBlock, "Place 1 block", "Place 3 blocks"},
        {EK::CraftItem, "Craft an item", "Craft 3 items"},
        {EK::CookAtCampfire, "Cook food at a campfire", "Cook 3 foods at a campfire"},
        {EK::TameMob, "Tame an animal", "Tame an animal"},
        {EK::VendorSale, "Trade something with the vendor", "Trade something with the vendor"},
        {EK::WorkshopPublish, "Publish your Workshop design", "Publish your Workshop design"},
        {EK::ClaimPlot, "Claim a plot of land", "Claim a plot of land"},
        {EK::GainMaterial, "Collect the special item", "Collect the special item"},
        {EK::KillMob, "Defeat an enemy", "Defeat 3 enemies"},
        {EK::EatFood, "Eat some food", "Eat food 3 times"},
        {EK::HarvestCrop, "Harvest 1 crop", "Harvest 3 crops"},
        {EK::SmeltItem, "Smelt an item in a furnace", "Smelt 3 items in a furnace"},
        {EK::CatchFish, "Catch 1 fish", "Catch 3 fish"},
        {EK::RideEntity, "Ride an animal or cart", "Ride an animal or cart"},
        {EK::PowerDevice, "Power up the device", "Power up the device"},
        {EK::UsePiston, "Trigger the piston", "Trigger the piston"},
        {EK::Detonate, "Set off the explosion", "Set off the explosion"},
        {EK::UseBucket, "Use a bucket", "Use a bucket 3 times"},
        {EK::ShearOrMilk, "Shear a sheep or milk a cow", "Shear or milk 3 times"},
        {EK::BreedAnimals, "Breed a pair of animals", "Breed a pair of animals"},
    };
    // Ties the table to the number of event kinds, so a newly added kind fails here until it gets
    // a row.
    ASSERT_EQ(std::size(cases), CHALLENGE_EVENT_COUNT);
    for (const auto& c : cases) {
        EXPECT_EQ(event_task_label(ChallengeEvent::of(c.k), 1), c.one);
        // A count of 0 is worded like a count of 1, so no label ever reads "0 items" here.
        EXPECT_EQ(event_task_label(ChallengeEvent::of(c.k), 0), c.one);
        EXPECT_EQ(event_task_label(ChallengeEvent::of(c.k), 3), c.three);
    }
}

TEST(ScenarioTasks, LabelsReplaceLinesOnlyWhenTheCountMatches) {
    ScenarioDef d;
    d.objective = group(OK::Sequence, {action(EK::CraftItem, 1), timed(3), action(EK::EatFood, 2)});
    // The Timed step yields no line, so three steps give two tasks. Replacement labels are counted
    // against those two lines, not against the steps.
    EXPECT_EQ(objective_tasks(d, {}), (TaskList{{"Craft an item", "Eat food 2 times"}, true}));
    EXPECT_EQ(objective_tasks(d, {"a", "b"}), (TaskList{{"a", "b"}, true}));
    // One label for two lines is a mismatch, so the generated wording stays rather than a mix of
    // both.
    EXPECT_EQ(objective_tasks(d, {"a"}).tasks.front(), "Craft an item");
}

}  // namespace
}  // namespace morvatel
