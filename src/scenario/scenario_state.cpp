/*
 * Tracks a player's progress through one scenario and words its tasks. A state is built from a
 * definition, then driven by game events, broken blocks, fixed steps and gem finds; each driver
 * does nothing once the completed flag is set, so score and clock freeze there. Event counts sit
 * in step_counts, index for index with the objective's steps, or in slot 0 for a lone Action. The
 * const queries derive their results from those counts, while the task lines come from the
 * definition alone.
 */
#include "scenario/scenario_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace morvatel {
namespace {

using OK = Objective::Kind;
using EK = ChallengeEvent::Kind;

bool has_steps(const Objective& o) { return o.kind == OK::Sequence || o.kind == OK::Checklist; }

// One counter per top-level step, whatever its kind, so step indices and counter indices agree; a
// nested Sequence or Checklist gets one slot and its own steps are not descended into. Timed,
// FirstZedaru and FreeRoam need none.
std::size_t step_slots(const Objective& o) {
    if (o.kind == OK::Action) return 1;
    return has_steps(o) ? o.steps.size() : 0;
}

// Only an Action step can ever be finished; anything else stands at target 1.
std::uint32_t target_of(const Objective& step) { return step.kind == OK::Action ? step.count : 1; }
bool step_done(const Objective& step, std::uint32_t n) { return step.kind == OK::Action && n >= step.count; }

}  // namespace

ScenarioState ScenarioState::make(ScenarioDef def) {
    ScenarioState s;
    // Sized before the move below, because a moved-from def may no longer hold its steps.
    s.step_counts.assign(step_slots(def.objective), 0);
    s.def = std::move(def);
    return s;
}

ScenarioState ScenarioState::resume(ScenarioDef def, std::uint32_t elapsed, bool completed,
                                    std::optional<std::uint32_t> completed_at) {
    ScenarioState s = make(std::move(def));
    s.elapsed_ticks = elapsed;
    s.completed = completed;
    s.completed_at_tick = completed_at;
    return s;
}

// Stamps the count of fixed steps taken so far, so an event arriving between steps 40 and 41
// records 40.
void ScenarioState::complete() {
    completed = true;
    completed_at_tick = elapsed_ticks;
}

void ScenarioState::on_event(const ChallengeEvent& e) {
    if (completed) return;
    const Objective& o = def.objective;
    switch (o.kind) {
        case OK::Action:
            if (o.event.matches(e) && step_counts[0] < o.count) ++step_counts[0];
            // Tested even when the event did not match, so a count of 0 is met by whatever event
            // comes first.
            if (step_counts[0] >= o.count) complete();
            return;
        case OK::Sequence:
            // Finds the first unfinished step and offers the event to that one alone. With steps
            // of 2 and 1, two matching events fill the first, and the second can only start with a
            // third event. An event that doesn't match is dropped, not kept for later steps.
            for (std::size_t i = 0; i < o.steps.size(); ++i) {
                const Objective& step = o.steps[i];
                if (step_done(step, step_counts[i])) continue;
                // A step that is not an Action holds the sequence for good.
                if (step.kind == OK::Action && step.event.matches(e)) ++step_counts[i];
                break;
            }
            break;
        case OK::Checklist:
            // One event is credited to one item at most. If two items want the same event, the
            // earlier fills up first and later events then pass on to the other.
            for (std::size_t i = 0; i < o.steps.size(); ++i) {
                const Objective& item = o.steps[i];
                if (item.kind != OK::Action || step_counts[i] >= item.count || !item.event.matches(e)) continue;
                ++step_counts[i];
                break;
            }
            break;
        default: return;
    }
    // Reached by Sequence and Checklist only. An empty step list passes at once, so its first
    // event completes the scenario.
    for (std::size_t i = 0; i < o.steps.size(); ++i)
        if (!step_done(o.steps[i], step_counts[i])) return;
    complete();
}

std::uint64_t scaled_work(std::uint64_t w, float exponent) {
    // NaN is caught first since clamp would let it through; as exponent 0 it makes each block with
    // nonzero work score 1.
    float e = std::isnan(exponent) ? 0.0f : std::clamp(exponent, 0.0f, 8.0f);
    // Zero work must leave here, as pow(0, 0) is 1. An exponent of 1 returns w untouched, because
    // a double cannot hold every integer above 2^53.
    if (w == 0 || std::fabs(e - 1.0f) < std::numeric_limits<float>::epsilon()) return w;
    double r = std::round(std::pow(static_cast<double>(w), static_cast<double>(e)));
    // The limit is 2^64 as a double; casting a value that large to uint64 would be undefined. In
    // the normal range, w = 10 with exponent 1.5 gives 31.62, scored as 32.
    if (r >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
    if (r <= 0) return 0;
    return static_cast<std::uint64_t>(r);
}

void ScenarioState::on_block_broken(std::uint64_t work) {
    if (completed || def.scoring != Scoring::Work) return;
    std::uint64_t add = scaled_work(work, def.work_exponent);
    // Compares against the room left instead of adding first, since an unsigned sum would wrap to
    // a small score.
    score = add > std::numeric_limits<std::uint64_t>::max() - score ? std::numeric_limits<std::uint64_t>::max()
                                                                     : score + add;
}

bool ScenarioState::on_fixed_step(const std::set<std::uint64_t>& kinds) {
    if (completed) return false;
    if (def.scoring == Scoring::InventoryVariety) {
        // Kinds are only ever added, so dropping an item later doesn't lower the score. This runs
        // before the clock check, so items held on the final step still count.
        seen_kinds.insert(kinds.begin(), kinds.end());
        score = seen_kinds.size();
    }
    // The clock advances before it is compared: a limit of 100 ends on the 100th step, and a limit
    // of 0 ends on the first.
    if (elapsed_ticks < std::numeric_limits<std::uint32_t>::max()) ++elapsed_ticks;
    if (def.objective.kind == OK::Timed && elapsed_ticks >= def.objective.ticks) {
        complete();
        return true;
    }
    return false;
}

void ScenarioState::on_zedaru_found() {
    if (!completed && def.objective.kind == OK::FirstZedaru) complete();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ScenarioState::step_status() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    const Objective& o = def.objective;
    // An index beyond the stored counters reads as 0.
    auto count_at = [&](std::size_t i) { return i < step_counts.size() ? step_counts[i] : 0u; };
    if (o.kind == OK::Action) {
        out.emplace_back(std::min(count_at(0), o.count), o.count);
    } else if (has_steps(o)) {
        for (std::size_t i = 0; i < o.steps.size(); ++i) {
            std::uint32_t t = target_of(o.steps[i]);
            out.emplace_back(std::min(count_at(i), t), t);
        }
    }
    return out;
}

// For a Checklist this is the first unfinished item, though others may be progressing. A step that
// isn't an Action reads 0 of 1 and so stays current. Empty when all targets are met or the
// objective has no steps.
std::optional<std::size_t> ScenarioState::current_step() const {
    auto st = step_status();
    for (std::size_t i = 0; i < st.size(); ++i)
        if (st[i].first < st[i].second) return i;
    return std::nullopt;
}

// Counts whole steps, so a lone Action at 3 of 5 gives {0, 1}, where objective_progress gives {3,
// 5}. Objectives without steps give {0, 0} here and nothing there.
std::pair<std::uint32_t, std::uint32_t> ScenarioState::progress_summary() const {
    const Objective& o = def.objective;
    if (o.kind == OK::Action) return {step_counts[0] >= target_of(o) ? 1u : 0u, 1u};
    if (!has_steps(o)) return {0, 0};
    std::uint32_t done = 0;
    for (std::size_t i = 0; i < o.steps.size(); ++i)
        if (step_counts[i] >= target_of(o.steps[i])) ++done;
    return {done, static_cast<std::uint32_t>(o.steps.size())};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ScenarioState::objective_progress() const {
    const Objective& o = def.objective;
    if (o.kind == OK::Action) return std::pair{std::min(step_counts[0], o.count), o.count};
    if (!has_steps(o)) return std::nullopt;
    std::uint32_t done = 0;
    for (std::size_t i = 0; i < o.steps.size(); ++i)
        if (step_done(o.steps[i], step_counts[i])) ++done;
    return std::pair{done, static_cast<std::uint32_t>(o.steps.size())};
}

std::string event_task_label(const ChallengeEvent& e, std::uint32_t count) {
    // A count of 0 is worded as 1. Labels without a number, such as taming, read the same for any
    // count.
    std::uint32_t n = std::max(count, 1u);
    const char* s = n > 1 ? "s" : "";
    bool many = n > 1;
    switch (e.kind) {
        case EK::BreakBlock: return fmt::format("Break {} block{}", n, s);
        case EK::PlaceBlock: return fmt::format("Place {} block{}", n, s);
        case EK::CraftItem: return many ? fmt::format("Craft {} items", n) : "Craft an item";
        case EK::CookAtCampfire: return many ? fmt::format("Cook {} foods at a campfire", n) : "Cook food at a campfire";
        case EK::TameMob: return "Tame an animal";
        case EK::VendorSale: return "Trade something with the vendor";
        case EK::WorkshopPublish: return "Publish your Workshop design";
        case EK::ClaimPlot: return "Claim a plot of land";
        case EK::GainMaterial: return "Collect the special item";
        case EK::KillMob: return many ? fmt::format("Defeat {} enemies", n) : "Defeat an enemy";
        case EK::EatFood: return many ? fmt::format("Eat food {} times", n) : "Eat some food";
        case EK::HarvestCrop: return fmt::format("Harvest {} crop{}", n, s);
        case EK::SmeltItem: return many ? fmt::format("Smelt {} items in a furnace", n) : "Smelt an item in a furnace";
        case EK::CatchFish: return fmt::format("Catch {} fish", n);
        case EK::RideEntity: return "Ride an animal or cart";
        case EK::PowerDevice: return "Power up the device";
        case EK::UsePiston: return "Trigger the piston";
        case EK::Detonate: return "Set off the explosion";
        case EK::UseBucket: return many ? fmt::format("Use a bucket {} times", n) : "Use a bucket";
        case EK::ShearOrMilk: return many ? fmt::format("Shear or milk {} times", n) : "Shear a sheep or milk a cow";
        case EK::BreedAnimals: return "Breed a pair of animals";
    }
    return {};
}

TaskList objective_tasks(const ScenarioDef& def, const std::vector<std::string>& labels) {
    TaskList out;
    const Objective& o = def.objective;
    switch (o.kind) {
        case OK::Timed: out.tasks = {"Score as many points as you can before the timer runs out."}; break;
        case OK::FirstZedaru: out.tasks = {"Mine the Rivoder Block as fast as you can."}; break;
        case OK::FreeRoam: out.tasks = {"Explore freely \u2014 there's no set goal."}; break;
        case OK::Action: out.tasks = {event_task_label(o.event, o.count)}; break;
        case OK::Sequence:
        case OK::Checklist:
            out.numbered = o.kind == OK::Sequence;
            // Steps that aren't Actions get no line, so a task's position can differ from its step
            // index.
            for (const auto& step : o.steps)
                if (step.kind == OK::Action) out.tasks.push_back(event_task_label(step.event, step.count));
            break;
    }
    // Custom labels replace the generated lines only as a full set; two labels for three tasks are
    // ignored.
    if (!labels.empty() && labels.size() == out.tasks.size()) out.tasks = labels;
    return out;
}

}  // namespace morvatel
