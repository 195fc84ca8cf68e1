/*
 * Scans the built-in data for a trial key, the first match winning, and copies guide lines but
 * only views help texts.
 */
#include "scenario/guide_lines.hpp"

#include "scenario/builtin_data.hpp"

namespace morvatel {

GuideLines trial_tavrik(std::string_view key) {
    for (const auto& e : builtin_trial_data().guide)
        if (e.key == key) return e.lines;
    return {};
}

ChallengeHelp challenge_help(std::string_view key) {
    for (const auto& row : builtin_trial_data().board)
        if (row.key == key) return {row.summary, row.how_to};
    return {};
}

}  // namespace morvatel
