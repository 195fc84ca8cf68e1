// Progress against a running scenario: events counted, steps advanced, the
// clock and the score, and the task lines shown for it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scenario/scenario_def.hpp"

namespace morvatel {

struct TaskList {
    std::vector<std::string> tasks;
    bool numbered = false;
    bool operator==(const TaskList&) const = default;
};

struct ScenarioState {
    ScenarioDef def;
    std::vector<std::uint32_t> step_counts;
    std::optional<std::uint32_t> completed_at_tick;
    std::set<std::uint64_t> seen_kinds;
    std::uint64_t score = 0;
    std::uint32_t elapsed_ticks = 0;
    bool completed = false;

    static ScenarioState make(ScenarioDef def);
    // Counters and score restart at zero; time and completion come from the world.
    static ScenarioState resume(ScenarioDef def, std::uint32_t elapsed, bool completed,
                                std::optional<std::uint32_t> completed_at);

    void on_event(const ChallengeEvent& e);
    // w work points of one broken block, raised to the tuning's exponent.
    void on_block_broken(std::uint64_t work);
    // One fixed step; kinds are the first player's item-kind keys (read only
    // for variety scoring). True when this step ended a timed scenario.
    bool on_fixed_step(const std::set<std::uint64_t>& kinds);
    // A Zedaru reaching the breaker ends a first-gem race.
    void on_zedaru_found();

    std::vector<std::pair<std::uint32_t, std::uint32_t>> step_status() const;
    std::optional<std::size_t> current_step() const;
    std::pair<std::uint32_t, std::uint32_t> progress_summary() const;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> objective_progress() const;

private:
    void complete();
};

// w^e for one block, e clamped to 0..8, rounded half away from zero, saturating.
std::uint64_t scaled_work(std::uint64_t w, float exponent);

TaskList objective_tasks(const ScenarioDef& def, const std::vector<std::string>& labels);
std::string event_task_label(const ChallengeEvent& e, std::uint32_t count);

}  // namespace morvatel
