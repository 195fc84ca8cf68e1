// The guide character's lines for each challenge: a briefing when it starts
// and a tip in the objectives panel. Empty where no line is written yet.
#pragma once

#include <string>
#include <string_view>

namespace morvatel {

struct GuideLines {
    std::string briefing;
    std::string tip;
};

GuideLines trial_tavrik(std::string_view key);
// The help line for a challenge key, empty when none.
std::string challenge_help(std::string_view key);

}  // namespace morvatel
