// The three timed races and the lobby's table of every trial: ids, groups,
// the scenario a race starts under and the time text of a run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scenario/scenario_def.hpp"
#include "scenario/trial_bests.hpp"

namespace morvatel::trials {

struct TrialDef {
    std::string_view id;
    std::string_view name;
    std::string_view blurb;
    std::string_view briefing;
    std::int32_t start_x = 0, start_z = 0;
    std::int32_t finish_x = 0, finish_z = 0;
    float finish_radius = 0;
    // The briefing promises the clock starts as the runner moves, not before.
    bool clock_starts_on_move = false;

    // Straight-line length in the x-z plane.
    double length() const;
    // The length players are shown, to the nearest block.
    std::uint32_t shown_length() const;
};

const std::array<TrialDef, 3>& race_defs();
// Exact id: no trimming, no case folding, no "race:" prefix.
const TrialDef* find_def(std::string_view id);

enum class TrialKind : std::uint32_t { Race = 0, Challenge = 1 };

struct TrialKey {
    std::uint8_t group;
    TrialKind kind;
    std::string_view key;

    // "race:" or "ch:" and the key.
    std::string lobby_id() const;
};

inline constexpr std::size_t TRIAL_COUNT = 42;
extern const std::array<TrialKey, TRIAL_COUNT> TRIAL_KEYS;

// The group of the row with that lobby id; 255 for none.
std::uint8_t type_for_key(std::string_view lobby_id);
// The race a "race:" id names; none for anything else.
const TrialDef* race_for_key(std::string_view lobby_id);
// The lobby's icon of a group; empty past the five groups.
std::string_view group_icon(std::uint8_t group);

// The definition a race runs under when started from the lobby.
ScenarioDef race_scenario_def(const TrialDef& def);
std::string rival_outcome_line(const RivalGhost& rival, std::uint32_t ticks);
// "20.6s" below a minute, "1:01.7" from one on (20 ticks a second).
std::string time_text(std::uint32_t ticks);

}  // namespace morvatel::trials
