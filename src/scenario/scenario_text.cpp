/*
 * Turns a running scenario's state into the strings for the HUD line, the objectives panel and the
 * end screen. The objective kind picks the wording first, and the scenario kind or the scoring
 * refines it. The functions keep nothing between calls and only read the state they are given, so
 * call order does not matter. The panel body is built by task_lines and join_tip, and the HUD line
 * looks up the same trial task list by display name to quote the current step.
 */
#include "scenario/scenario_text.hpp"

#include <fmt/format.h>

#include "scenario/builtins.hpp"

namespace morvatel {
namespace {

using OK = Objective::Kind;

// Counts 20 ticks to a second and drops the part of a second left over: 2450 ticks are 122
// seconds, shown as 2:02. Minutes do not roll over into hours, so 72000 ticks show as 60:00.
std::string clock_of(std::uint32_t ticks) { return fmt::format("{}:{:02}", ticks / 1200, (ticks / 20) % 60); }

std::uint32_t finish_tick(const ScenarioState& s) { return s.completed_at_tick.value_or(s.elapsed_ticks); }

}  // namespace

std::optional<std::string> scenario_hud_text(const ScenarioState& s) {
    const ScenarioDef& d = s.def;
    switch (d.objective.kind) {
        case OK::Timed: {
            if (s.completed) return std::nullopt;
            // The subtraction is unsigned, so a run past its limit has to be caught first: 6010
            // ticks elapsed of 6000 shows 0:00 instead of wrapping to a huge time.
            std::uint32_t left = s.elapsed_ticks > d.objective.ticks ? 0 : d.objective.ticks - s.elapsed_ticks;
            std::string time = "\u23f1  " + clock_of(left);
            if (d.scoring == Scoring::Work) return fmt::format("{}   Work {}", time, s.score);
            if (d.scoring == Scoring::InventoryVariety) return fmt::format("{}   \U0001f392 {} different", time, s.score);
            return time;
        }
        case OK::FirstZedaru: {
            if (!s.completed) return "\u26cf  " + clock_of(s.elapsed_ticks);
            std::uint32_t t = finish_tick(s);
            // A day is 24000 ticks and days count from 1, so a finish at tick 50000 reads 41:40
            // and Day 3.
            return fmt::format("\U0001f3c6  Rivoder Block!  {}  \u00b7  Day {}", clock_of(t), t / 24000 + 1);
        }
        case OK::FreeRoam: return std::nullopt;
        default: break;
    }
    if (s.completed) {
        // end_screen_up is true for a finished challenge, so the HUD adds no second message.
        if (d.kind == ScenarioKind::Challenge) return std::nullopt;
        return fmt::format("\u2705  {}  \u2014  complete!", d.display_name);
    }
    auto progress = s.objective_progress();
    if (!progress) return std::nullopt;
    if (d.objective.kind != OK::Action) {
        // There may be no current step, no task list, or a step past the end of the list. In each
        // case the plain count at the end is shown instead.
        if (auto step = s.current_step()) {
            auto tasks = trial_tasks_for_display(d.display_name);
            if (tasks && *step < tasks->tasks.size())
                return fmt::format("\U0001f3af  {}  \u00b7  {}/{}  \u00b7  {}", d.display_name, progress->first,
                                   progress->second, tasks->tasks[*step]);
        }
    }
    return fmt::format("\U0001f3af  {}  \u2014  {} / {}", d.display_name, progress->first, progress->second);
}

std::string join_tip(std::string body, const std::string& tip) {
    if (tip.empty()) return body;
    return fmt::format("{}\n\nTavrik's tip: {}", body, tip);
}

std::string task_lines(const TaskList& tasks, const ScenarioState& s) {
    auto status = s.step_status();
    auto current = s.current_step();
    std::string out;
    for (std::size_t i = 0; i < tasks.tasks.size(); ++i) {
        const bool has = i < status.size();
        // A task without a status entry gets 0 of 0, and the target > 0 test below keeps that from
        // counting as done. An empty current equals no index, so then no task gets the arrow.
        const auto [done, target] = has ? status[i] : std::pair<std::uint32_t, std::uint32_t>{0, 0};
        const char* mark = has && target > 0 && done >= target ? "\u2713" : (current == i ? "\u279c" : "\u2022");
        // Only an unfinished task with a target above 1 shows a count: 3 of 5 adds (3/5), while 0
        // of 1 adds nothing.
        std::string suffix = has && done < target && target > 1 ? fmt::format("  ({}/{})", done, target) : "";
        if (tasks.numbered) out += fmt::format("{} {}. {}{}\n", mark, i + 1, tasks.tasks[i], suffix);
        else out += fmt::format("{} {}{}\n", mark, tasks.tasks[i], suffix);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

PanelText objective_panel_text(const ScenarioState* s) {
    if (!s)
        return {"Free play \u2014 controls",
                "\u2022 T \u2014 open chat, type /help for commands\n\u2022 F5 \u2014 third-person camera\n"
                "\u2022 J \u2014 challenges (Trials)\n\u2022 N \u2014 call Tavrik over to lend a hand\n"
                "\u2022 Empty hand, right-click a tamed pet \u2014 Follow / Stay / Wander\n"
                "\u2022 Sneak \u2014 careful actions (breeding a mount, culling your own pet)",
                ""};
    PanelText p;
    p.title = s->def.display_name;
    auto tasks = trial_tasks_for_display(s->def.display_name);
    // Without a trial list under this display name, the tasks come from the scenario definition.
    TaskList list = tasks ? *tasks : objective_tasks(s->def, {});
    p.body = join_tip(task_lines(list, *s), trial_tavrik_for_display(s->def.display_name).tip);
    if (auto progress = s->objective_progress())
        p.footer = fmt::format("Steps done:  {} / {}", progress->first, progress->second);
    return p;
}

std::string brief_title(const std::string& display_name) {
    auto cut = display_name.find(" \u2014 ");
    return cut == std::string::npos ? display_name : display_name.substr(0, cut);
}

bool end_screen_up(const ScenarioState& s) {
    return s.completed && (s.def.objective.kind == OK::Timed || s.def.kind == ScenarioKind::Challenge);
}

// Does not check completed itself; end_screen_up holds that condition.
EndScreenText end_screen_text(const ScenarioState& s) {
    switch (s.def.objective.kind) {
        case OK::Timed:
            if (s.def.scoring == Scoring::InventoryVariety)
                return {"Time's up!",
                        fmt::format("{} {} collected!", s.score, s.score == 1 ? "different thing" : "different things")};
            return {"Time's up!", fmt::format("{} work done", s.score)};
        case OK::FirstZedaru: {
            std::uint32_t t = finish_tick(s);
            return {"Rivoder Block \u2014 the founding!",
                    fmt::format("{}   \u00b7   Day {}", clock_of(t), t / 24000 + 1)};
        }
        case OK::FreeRoam: return {};
        default: return {"Challenge complete!", s.def.display_name};
    }
}

}  // namespace morvatel
